/* Reads back the C host's video (implemented in C++ with the test fixture). */
#ifndef TORMEL_TESTS_C_HOST_CHECK_H
#define TORMEL_TESTS_C_HOST_CHECK_H

#ifdef __cplusplus
extern "C" {
#endif

/* NULL when Path holds Pictures pictures of Width x Height whose centre pixel
 * is red 200, green 90 and blue 40 + 10 n (within the codec's error);
 * otherwise what is wrong. *Count receives the number of pictures read. */
const char *check_video(const char *Path, int Pictures, int Width, int Height, int *Count);

#ifdef __cplusplus
}
#endif

#endif
