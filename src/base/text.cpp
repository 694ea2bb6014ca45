/*
 * Converts text between UTF-16 and UTF-8 one code point at a time, and finds where a string stops
 * being valid UTF-8. The strict converters return false at the first malformed unit, while the
 * appending one puts U+FFFD in its place and goes on. Everything that reads UTF-8 here shares one
 * decoder, so they agree on what is valid.
 */
#include "text.h"

#include <cstdint>

namespace tormel {

// Does not check c: the caller has already ruled out lone surrogates, and a surrogate pair cannot
// exceed U+10FFFF.
static void AppendUtf8(char32_t c, std::string &Out) {
    if (c < 0x80) {
        Out += static_cast<char>(c);
    } else if (c < 0x800) {
        Out += static_cast<char>(0xC0 | (c >> 6));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC.
        Out += static_cast<char>(0xE0 | (c >> 12));
        Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (c >> 18));
        Out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool Utf16ToUtf8(const char16_t *In, std::string &Out) {
    if (!In) return false;
    // Null returns before this, leaving Out as it was; a later failure leaves the part converted
    // so far.
    Out.clear();
    for (const char16_t *p = In; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (p[1] < 0xDC00 || p[1] > 0xDFFF) return false;  // also stops at the terminator
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        AppendUtf8(c, Out);
    }
    return true;
}

// Length of the valid UTF-8 sequence at s (1 to 4) and its code point, or 0
// when s does not start one. Never reads past a NUL, which no continuation
// byte equals.
static int DecodeUtf8(const unsigned char *s, char32_t &c) {
    const unsigned char b = s[0];
    int len;
    char32_t min;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2, min = 0x80, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, min = 0x800, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, min = 0x10000, c = b & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (s[i] & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), values past Unicode's end (F4
    // 90 80 80 is 0x110000) and encoded surrogates.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

static void AppendUtf16(char32_t c, std::u16string &Out) {
    if (c >= 0x10000) {
        Out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        Out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        Out += static_cast<char16_t>(c);
    }
}

bool Utf8ToUtf16(const char *In, std::u16string &Out) {
    if (!In) return false;
    Out.clear();
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(In); *s;) {
        char32_t c;
        const int len = DecodeUtf8(s, c);
        if (len == 0) return false;
        s += len;
        AppendUtf16(c, Out);
    }
    return true;
}

void AppendUtf8AsUtf16(const char *In, std::u16string &Out) {
    if (!In) return;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(In);
    while (*s) {
        char32_t c;
        int len = DecodeUtf8(s, c);
        if (len == 0) {
            // Skips a single byte, so decoding resumes at the next possible start; a cut-off E2 82
            // yields two U+FFFD.
            Out += u'\uFFFD';
            ++s;
            continue;
        }
        s += len;
        AppendUtf16(c, Out);
    }
}

size_t InvalidUtf8At(const std::string &Text) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(Text.c_str());
    for (size_t i = 0; i < Text.size();) {
        char32_t c;
        // A NUL inside Text counts as invalid, and its index is returned. A sequence cut off at
        // the end fails on the terminator of c_str().
        const int len = s[i] ? DecodeUtf8(s + i, c) : 0;
        if (len == 0) return i;
        i += static_cast<size_t>(len);
    }
    return std::string::npos;
}

}  // namespace tormel
