// A fixture for the tests that drive the five exports: every test starts and
// ends with nothing open in the process (no recording left, not even a
// closed one), and has a temporary folder of its own (header only).
#ifndef TORMEL_TESTS_NOTHING_OPEN_TEST_H
#define TORMEL_TESTS_NOTHING_OPEN_TEST_H

#include <gtest/gtest.h>

#include "process_recording.h"
#include "temp_dir.h"
#include "tormel.h"

namespace tormel_test {

class NothingOpenTest : public ::testing::Test {
protected:
    void SetUp() override { FFWriteFile(); }
    void TearDown() override {
        FFWriteFile();
        EXPECT_EQ(tormel::ProcessRecorder(), nullptr) << "a recording is left in the process";
    }
    TempDir dir_;
};

template <class P>
class NothingOpenTestP : public NothingOpenTest, public ::testing::WithParamInterface<P> {};

}  // namespace tormel_test

#endif
