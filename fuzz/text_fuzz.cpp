// Fuzzes the text at the boundary: the UTF-16 to UTF-8 conversion of file
// names, its inverse, and the check of a name. Each input is copied into a
// buffer that ends exactly at its terminator, so AddressSanitizer catches a
// read past it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "file_name.h"
#include "text.h"

using namespace tormel;

namespace {

void Require(bool Ok) {
    if (!Ok) __builtin_trap();
}

bool High(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool Low(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// True when the text before the first NUL has no unpaired surrogate.
bool PairedSurrogates(const std::u16string &Text) {
    for (size_t i = 0; i < Text.size() && Text[i]; ++i) {
        if (Low(Text[i])) return false;
        if (High(Text[i])) {
            if (i + 1 >= Text.size() || !Low(Text[i + 1])) return false;
            ++i;
        }
    }
    return true;
}

// Length of the valid UTF-8 sequence at S[I] (shortest form, no surrogate,
// at most U+10FFFF), or 0.
size_t Utf8Sequence(const std::string &S, size_t I) {
    const unsigned char b = S[I];
    if (b < 0x80) return 1;
    size_t len;
    uint32_t c, min;
    if ((b & 0xE0) == 0xC0) len = 2, c = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0) len = 3, c = b & 0x0F, min = 0x800;
    else if ((b & 0xF8) == 0xF0) len = 4, c = b & 0x07, min = 0x10000;
    else return 0;
    if (I + len > S.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const unsigned char t = S[I + k];
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    return c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0 : len;
}

bool ValidUtf8(const std::string &S) {
    for (size_t i = 0; i < S.size();) {
        const size_t len = Utf8Sequence(S, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// The name check by its rule: the last component is two dots followed by
// text without a dot ("..", "..avi").
bool Refused(const std::string &Path) {
    const size_t slash = Path.rfind('/');
    const std::string last = slash == std::string::npos ? Path : Path.substr(slash + 1);
    return last.size() >= 2 && last[0] == '.' && last[1] == '.' && last.find('.', 2) == std::string::npos;
}

void CheckUtf16(const uint8_t *Data, size_t Size) {
    const size_t units = Size / 2;
    std::unique_ptr<char16_t[]> in(new char16_t[units + 1]);
    std::memcpy(in.get(), Data, units * 2);
    in[units] = 0;
    const std::u16string text(in.get(), units);
    const std::u16string upToNul(in.get());

    std::string utf8;
    const bool ok = Utf16ToUtf8(in.get(), utf8);
    Require(ok == PairedSurrogates(text));
    if (!ok) return;
    Require(utf8.size() == std::strlen(utf8.c_str()) && ValidUtf8(utf8));
    std::u16string back;
    AppendUtf8AsUtf16(utf8.c_str(), back);
    Require(back == upToNul);
    Require(NameAccepted(utf8) == !Refused(utf8));
}

void CheckUtf8(const uint8_t *Data, size_t Size) {
    std::unique_ptr<char[]> in(new char[Size + 1]);
    std::memcpy(in.get(), Data, Size);
    in[Size] = 0;
    const std::string upToNul(in.get());

    std::u16string utf16;
    AppendUtf8AsUtf16(in.get(), utf16);
    // Invalid bytes become U+FFFD, so the result always converts back, and
    // valid text comes back unchanged.
    std::string back;
    Require(Utf16ToUtf8(utf16.c_str(), back));
    Require(!ValidUtf8(upToNul) || back == upToNul);
    Require(NameAccepted(std::string(in.get(), Size)) == !Refused(std::string(in.get(), Size)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    CheckUtf16(Data, Size);
    CheckUtf8(Data, Size);
    return 0;
}
