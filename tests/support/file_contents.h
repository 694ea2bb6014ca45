// Looking at files the tests wrote.
#ifndef TORMEL_TESTS_FILE_CONTENTS_H
#define TORMEL_TESTS_FILE_CONTENTS_H

#include <string>

namespace tormel_test {

// True when something (a file, a folder, a device) is at Path.
bool FileExists(const std::string &Path);

// Every byte of the file at Path, read to its end (a pipe included); empty
// when it cannot be opened.
std::string ReadWholeFile(const std::string &Path);

}  // namespace tormel_test

#endif
