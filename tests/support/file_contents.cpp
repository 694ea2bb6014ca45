/*
 * Checks for a path with stat and reads files byte for byte.
 */
#include "file_contents.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace tormel_test {

bool FileExists(const std::string &Path) {
    struct stat st;
    // stat follows symbolic links, so a dangling one counts as missing.
    return stat(Path.c_str(), &st) == 0;
}

std::string ReadWholeFile(const std::string &Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tormel_test
