// Runs the tests it is linked with as if the library chose three parallel
// encoders for H.264, on any number of cores, whatever the first picture
// (a smooth one would give the whole recording to one encoder).
#include <gtest/gtest.h>

#include "open_encoder.h"

namespace {

class ParallelEncoders : public ::testing::Environment {
public:
    void SetUp() override {
        tormel::SetAutomaticEncoders(3);
        tormel::SetFirstPictureDecides(false);
    }
    void TearDown() override {
        tormel::SetAutomaticEncoders(0);
        tormel::SetFirstPictureDecides(true);
    }
};

const ::testing::Environment *const kParallel = ::testing::AddGlobalTestEnvironment(new ParallelEncoders);

}  // namespace
