// The encoder list split into its names.
#include "codec_list_items.h"

namespace tormel {

bool CodecListItems(const char16_t *List, std::vector<std::u16string> &Items) {
    Items.clear();
    std::u16string item;
    for (const char16_t *p = List; p && *p; ++p) {
        if (*p != u';') {
            item += *p;
            continue;
        }
        Items.push_back(item);
        item.clear();
    }
    return item.empty();
}

}  // namespace tormel
