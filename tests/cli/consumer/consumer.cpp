// Writes ten pictures with the ready picture class: consumer_cpp OUT
#include <cstdio>
#include <string>

#include <tormel.h>
#include <tormel/bitmap.hpp>

int main(int argc, char **argv) {
    if (argc != 2 || FFVersion() != 700) return 1;
    std::u16string name;
    for (const char *p = argv[1]; *p; ++p) name += static_cast<char16_t>(static_cast<unsigned char>(*p));
    if (!FFwFileName(name.c_str(), 48, 64, 25.0, true)) return 1;
    tormel::Bitmap picture(64, 48, 32);  // 32 bits: the library asks for 24 itself
    for (int n = 0; n < 10; ++n) {
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) picture.setPixel(x, y, static_cast<uint8_t>(n * 20), 128, 64);
        TBitmap view = picture.view();
        if (FFAddFrame(&view, n) == -6) return 1;
    }
    FFWriteFile();
    std::printf("consumer_cpp: 10 pictures in %s\n", argv[1]);
    return 0;
}
