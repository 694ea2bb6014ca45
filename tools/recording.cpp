// Text conversions and the calls into the library.
#include "recording.h"

#include <cstdlib>

#include "tormel.h"

namespace tormel_cli {

bool Utf8ToUtf16(const std::string &In, std::u16string &Out) {
    Out.clear();
    for (size_t i = 0; i < In.size();) {
        const unsigned char c = static_cast<unsigned char>(In[i]);
        // The lead byte gives the length of the sequence and its own bits.
        const size_t n = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
        if (n == 0) return false;
        static const uint8_t LeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        uint32_t cp = c & LeadBits[n];
        if (i + n > In.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(In[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static const uint32_t Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < Smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        if (cp >= 0x10000) {
            Out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            Out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            Out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return true;
}

std::string Utf16ToUtf8(const std::u16string &In) {
    std::string out;
    for (size_t i = 0; i < In.size(); ++i) {
        uint32_t cp = In[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < In.size() && In[i + 1] >= 0xDC00 && In[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (In[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool Recording::Open(const std::string &Path, int32_t Width, int32_t Height, double Rate, bool Raw) {
    Finish();
    std::u16string name;
    if (!Utf8ToUtf16(Path, name)) return false;
    open_ = FFwFileName(name.c_str(), Height, Width, Rate, !Raw);
    pictures_ = 0;
    return open_;
}

bool Recording::Add(tormel::Bitmap &Picture) {
    if (!open_) return false;
    TBitmap view = Picture.view();
    if (FFAddFrame(&view, pictures_) == -6) {
        Finish();  // after a failed step the library has finished the file already
        return false;
    }
    ++pictures_;
    return true;
}

void Recording::Finish() {
    if (!open_) return;
    FFWriteFile();
    open_ = false;
}

std::vector<std::string> EncoderNames() {
    char16_t *list = nullptr;
    FFGetCodec(&list);
    std::vector<std::string> names;
    if (!list) return names;
    std::u16string item;
    for (const char16_t *p = list; *p; ++p) {
        if (*p != u';') {
            item += *p;
            continue;
        }
        if (!item.empty()) names.push_back(Utf16ToUtf8(item));
        item.clear();
    }
    std::free(list);
    return names;
}

}  // namespace tormel_cli
