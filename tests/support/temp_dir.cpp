/*
 * Creates a uniquely named folder on construction and deletes it on destruction.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tormel_test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tormel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Failures go into ec, which is ignored, rather than leaving the destructor as a
    // filesystem_error.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

}  // namespace tormel_test
