// Test pictures: written as image files with FFmpeg's image encoders.
#ifndef TORMEL_TESTS_CLI_IMAGE_FILES_H
#define TORMEL_TESTS_CLI_IMAGE_FILES_H

#include <cstdint>
#include <functional>
#include <string>

namespace tormel_cli_test {

struct Rgb {
    uint8_t r, g, b;
    uint8_t a = 255;  // opacity, for formats with alpha
};

// Colour of pixel (x, y).
using Painter = std::function<Rgb(int x, int y)>;

// Writes a Width x Height image to Path in the format of its extension
// (png, jpg, bmp, ppm, pgm, tif, qoi, exr). False when FFmpeg lacks the encoder.
bool WriteImage(const std::string &Path, int Width, int Height, const Painter &Paint);

// The same with the encoder's pixel format named ("rgba", "yuv444p", ...)
// and, with LimitedRange, YUV stored in the limited range (16-235).
bool WriteImageAs(const std::string &Path, int Width, int Height, const Painter &Paint, const char *PixelFormat,
                  bool LimitedRange = false);

// A JPEG file's bytes with an EXIF block that gives its orientation (1-8).
std::string WithExifOrientation(const std::string &Jpeg, int Orientation);

// A one-picture YUV4MPEG2 file of one 4:4:4 colour, its range named.
void WriteY4m(const std::string &Path, int Width, int Height, uint8_t Y, uint8_t U, uint8_t V, bool FullRange);

// A picture of one colour.
inline bool WriteImage(const std::string &Path, int Width, int Height, Rgb Colour) {
    return WriteImage(Path, Width, Height, [Colour](int, int) { return Colour; });
}

void WriteText(const std::string &Path, const std::string &Text);

}  // namespace tormel_cli_test

#endif
