// Running part of a test with another current folder.
#ifndef TORMEL_TESTS_IN_FOLDER_H
#define TORMEL_TESTS_IN_FOLDER_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace tormel_test {

// Runs Body with the current folder set to Dir, then goes back.
template <class F>
void InFolder(const std::string &Dir, F Body) {
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir(Dir.c_str()), 0);
    Body();
    ASSERT_EQ(chdir(old), 0);
}

}  // namespace tormel_test

#endif
