// UTF-16 text for the file names the tests hand to FFwFileName.
#ifndef TORMEL_TESTS_UTF16_H
#define TORMEL_TESTS_UTF16_H

#include <string>

namespace tormel_test {

// UTF-16 form of a UTF-8 string. Written apart from the library's own
// conversion, so that the tests do not check that code against itself.
std::u16string U16(const std::string &Utf8);

}  // namespace tormel_test

#endif
