// Runs the tests it is linked with as if the library chose three parallel
// encoders for H.264, on any number of cores.
#include <gtest/gtest.h>

#include "open_encoder.h"

namespace {

class ParallelEncoders : public ::testing::Environment {
public:
    void SetUp() override { tormel::SetAutomaticEncoders(3); }
    void TearDown() override { tormel::SetAutomaticEncoders(0); }
};

const ::testing::Environment *const kParallel = ::testing::AddGlobalTestEnvironment(new ParallelEncoders);

}  // namespace
