// A temporary folder for the files a test writes.
#ifndef TORMEL_TESTS_TEMP_DIR_H
#define TORMEL_TESTS_TEMP_DIR_H

#include <string>

namespace tormel_test {

// A fresh, empty folder under the system's temporary folder, removed by the
// destructor together with its content (made writable first, so a test may
// leave it read-only).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &Name) const { return path_ + "/" + Name; }

private:
    std::string path_;
};

}  // namespace tormel_test

#endif
