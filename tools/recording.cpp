// The calls into the library.
#include "recording.h"

#include <cstdlib>

#include "text.h"
#include "tormel.h"

namespace tormel_cli {

// Finishes a file that is still open before starting another, so one Recording can serve several
// outputs in turn.
bool Recording::Open(const std::string &Path, int32_t Width, int32_t Height, double Rate, bool Raw) {
    Finish();
    std::u16string name;
    if (!tormel::Utf8ToUtf16(Path.c_str(), name)) return false;
    // The library takes the height before the width, and Raw goes in negated.
    open_ = FFwFileName(name.c_str(), Height, Width, Rate, !Raw);
    pictures_ = 0;
    return open_;
}

bool Recording::Add(tormel::Bitmap &Picture) {
    if (!open_) return false;
    TBitmap view = Picture.view();
    // The count so far doubles as the index of the new picture, starting at 0. Only -6 is treated
    // as failure.
    if (FFAddFrame(&view, pictures_) == -6) {
        Finish();  // after a failed step the library has finished the file already
        return false;
    }
    ++pictures_;
    return true;
}

// The open_ test makes repeated calls harmless. pictures_ is kept, so the count can still be read
// afterwards.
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
    // A name is added when its ';' is reached: "a;;b;" gives "a" and "b", the empty item being
    // passed over.
    for (const char16_t *p = list; *p; ++p) {
        if (*p != u';') {
            item += *p;
            continue;
        }
        std::string name;
        if (!item.empty() && tormel::Utf16ToUtf8(item.c_str(), name)) names.push_back(name);
        item.clear();
    }
    std::free(list);
    return names;
}

}  // namespace tormel_cli
