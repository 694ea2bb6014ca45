// The items of the encoder list FFGetCodec gives, for its readers (the
// command and the tests; the library does not export it).
#ifndef TORMEL_CODEC_LIST_ITEMS_H
#define TORMEL_CODEC_LIST_ITEMS_H

#include <string>
#include <vector>

namespace tormel {

// Splits List, long names each ended by ';', into Items (replacing what
// Items held), in the list's order; an empty name is an empty item. NULL
// is the empty list. False when the text after the last ';' is not empty
// (a name without its ';'); that text is then left out.
bool CodecListItems(const char16_t *List, std::vector<std::u16string> &Items);

}  // namespace tormel

#endif
