// Test pictures: written as image files with FFmpeg's image encoders.
#ifndef TORMEL_TESTS_CLI_IMAGE_FILES_H
#define TORMEL_TESTS_CLI_IMAGE_FILES_H

#include <cstdint>
#include <functional>
#include <string>

namespace tormel_cli_test {

struct Rgb {
    uint8_t r, g, b;
};

// Colour of pixel (x, y).
using Painter = std::function<Rgb(int x, int y)>;

// Writes a Width x Height image to Path in the format of its extension
// (png, jpg, bmp, ppm, pgm, tif). False when FFmpeg lacks the encoder.
bool WriteImage(const std::string &Path, int Width, int Height, const Painter &Paint);

// A picture of one colour.
inline bool WriteImage(const std::string &Path, int Width, int Height, Rgb Colour) {
    return WriteImage(Path, Width, Height, [Colour](int, int) { return Colour; });
}

void WriteText(const std::string &Path, const std::string &Text);

}  // namespace tormel_cli_test

#endif
