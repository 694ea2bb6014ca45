// Gradient, bouncing square and frame number.
#include "demo_pattern.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tormel_cli {

namespace {

// Digits 0-9 in a 5 x 7 grid, one row a byte, the leftmost column the 0x10 bit.
const uint8_t Digits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};

// Fills a rectangle clipped to the picture; one that lies wholly outside draws nothing. The far
// edges are added in 64 bits so that X + W cannot overflow.
void FillRect(tormel::Bitmap &P, int32_t X, int32_t Y, int32_t W, int32_t H, uint8_t R, uint8_t G, uint8_t B) {
    const int32_t x0 = std::max(X, 0), y0 = std::max(Y, 0);
    const int32_t x1 = std::min<int64_t>(int64_t{X} + W, P.width()), y1 = std::min<int64_t>(int64_t{Y} + H, P.height());
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) P.setPixel(x, y, R, G, B);
}

// Position along a track of Range pixels after Distance pixels of travel,
// turning back at each end.
int32_t Bounce(double Distance, int32_t Range) {
    // No room to move keeps the position at 0 and avoids a zero divisor in fmod. With a Range of
    // 100, a Distance of 130 is on its way back, at 200 - 130 = 70.
    if (Range <= 0) return 0;
    const double m = std::fmod(Distance, 2.0 * Range);
    return static_cast<int32_t>(m < Range ? m : 2.0 * Range - m);
}

// 0 up to 255 and back down over 512 steps, so that the colours move without seams.
uint8_t Triangle(int V) {
    // The mask makes the pattern repeat every 512 steps: 300 gives 511 - 300 = 211, and both 511
    // and 512 give 0.
    const int m = V & 511;
    return static_cast<uint8_t>(m < 256 ? m : 511 - m);
}

void DrawGradient(tormel::Bitmap &P, double Seconds) {
    const int32_t w = P.width(), h = P.height();
    // The shift wraps every 4 seconds, at 512, which is the period of Triangle, so the colours do
    // not jump there.
    const int shift = static_cast<int>(std::fmod(Seconds * 128.0, 512.0));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t *row = P.row(y);
        // The last row reaches 255, and the max keeps a picture one row high from dividing by
        // zero. Green then runs from 64 to 191.
        const int g = static_cast<int>(int64_t{y} * 255 / std::max(h - 1, 1));
        for (int32_t x = 0; x < w; ++x) {
            const int r = static_cast<int>(int64_t{x} * 255 / std::max(w - 1, 1));
            row[x * 3 + 0] = Triangle(255 - r + shift);          // blue
            row[x * 3 + 1] = static_cast<uint8_t>(g / 2 + 64);  // green
            row[x * 3 + 2] = Triangle(r + shift);               // red
        }
    }
}

void DrawNumber(tormel::Bitmap &P, int32_t Number) {
    const std::string text = std::to_string(Number);
    // Digits grow with the picture: 1080 rows give a scale of 18, and anything below 120 rows
    // stays at 1.
    const int32_t scale = std::max(1, P.height() / 60);
    const int32_t margin = 2 * scale, advance = 6 * scale;
    // Each digit advances 6 units, 5 of glyph and 1 of gap, and the gap after the last one is
    // taken off. Two digits at scale 1 make a box 4 + 12 - 1 = 15 wide.
    FillRect(P, 0, 0, margin * 2 + advance * static_cast<int32_t>(text.size()) - scale, margin * 2 + 7 * scale, 0,
             0, 0);
    for (size_t i = 0; i < text.size(); ++i) {
        // The index holds for the characters 0 to 9 only, so Number must not be negative.
        const uint8_t *glyph = Digits[text[i] - '0'];
        const int32_t left = margin + advance * static_cast<int32_t>(i);
        for (int32_t gy = 0; gy < 7; ++gy)
            for (int32_t gx = 0; gx < 5; ++gx)
                if (glyph[gy] & (0x10 >> gx))
                    FillRect(P, left + gx * scale, margin + gy * scale, scale, scale, 255, 255, 255);
    }
}

}  // namespace

void DrawDemoPicture(tormel::Bitmap &Picture, int32_t Number, double Rate) {
    // A picture depends only on its size, Number and Rate, so any one can be drawn on its own.
    // Rate must not be zero. The gradient covers every pixel and therefore comes first; the number
    // comes last to stay readable over the square.
    const double seconds = Number / Rate;
    DrawGradient(Picture, seconds);
    const int32_t side = std::max(2, std::min(Picture.width(), Picture.height()) / 5);
    // At 640 x 480 the side is 96 and the track 544 wide. After 2 seconds the square has travelled
    // 576 and is back at 1088 - 576 = 512.
    const int32_t x = Bounce(seconds * Picture.width() * 0.45, Picture.width() - side);
    const int32_t y = Bounce(seconds * Picture.height() * 0.35, Picture.height() - side);
    FillRect(Picture, x, y, side, side, 255, 255, 255);
    DrawNumber(Picture, Number);
}

}  // namespace tormel_cli
