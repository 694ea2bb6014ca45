// Writes five pictures of one grey each, 20, 60, 100, 140, 180, at 10
// pictures a second, through the C++ Writer: embedder OUT
#include <cstdio>
#include <vector>

#include <tormel.h>
#include <tormel/version.h>
#include <tormel/writer.hpp>

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    // The library is the one this program was built with.
    if (FFVersion() != TORMEL_INTERFACE_VERSION) return 3;
    constexpr int width = 64, height = 48;
    try {
        tormel::Writer video(argv[1], width, height, {10, 1}, "codec=ffv1");
        std::vector<unsigned char> picture(width * height * 3);
        for (int n = 0; n < 5; ++n) {
            for (auto &byte : picture) byte = static_cast<unsigned char>(20 + 40 * n);
            video.write(picture.data(), width * 3, TORMEL_RGB24);
        }
        video.finish();
    } catch (const tormel::Error &e) {
        std::fprintf(stderr, "embedder: %s\n", e.what());
        return 1;
    }
    std::printf("embedder %s: 5 pictures in %s\n", TORMEL_VERSION_STRING, argv[1]);
    return 0;
}
