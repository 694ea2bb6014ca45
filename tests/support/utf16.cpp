/*
 * Turns UTF-8 test strings into UTF-16, taking each sequence's length from its lead byte and
 * relying on well-formed input.
 */
#include "utf16.h"

namespace tormel_test {

std::u16string U16(const std::string &Utf8) {
    std::u16string out;
    for (size_t i = 0; i < Utf8.size();) {
        unsigned char b = Utf8[i];
        char32_t c;
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len && i + k < Utf8.size(); ++k) c = (c << 6) | (Utf8[i + k] & 0x3F);
        i += len;
        // U+1F600 leaves 0xF600 after the subtraction: the top bits 0x3D give 0xD83D, the low ten
        // 0x200 give 0xDE00.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

}  // namespace tormel_test
