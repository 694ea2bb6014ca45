// UTF-16 and UTF-8 conversions at the library's boundary (the command uses
// them too).
#ifndef TORMEL_TEXT_H
#define TORMEL_TEXT_H

#include <string>

namespace tormel {

// UTF-8 form of a NUL-terminated UTF-16 string. False for NULL or an
// unpaired surrogate; Out is then unspecified.
bool Utf16ToUtf8(const char16_t *In, std::string &Out);

// UTF-16 form of NUL-terminated UTF-8 text. False for NULL or text that is
// not valid UTF-8; Out is then unspecified.
bool Utf8ToUtf16(const char *In, std::u16string &Out);

// Appends the UTF-16 form of UTF-8 text to Out; every byte that does not
// start or continue a valid sequence becomes U+FFFD.
void AppendUtf8AsUtf16(const char *In, std::u16string &Out);

// The place of the first byte of Text that does not start or continue a
// valid UTF-8 sequence (a NUL inside Text counts as such a byte);
// std::string::npos when all of Text is valid UTF-8.
size_t InvalidUtf8At(const std::string &Text);

}  // namespace tormel

#endif
