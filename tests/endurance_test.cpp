// Endurance: many recordings one after another, and one long recording. The
// memory the process holds from the allocator must stay flat: a leak of one
// picture buffer, packet or FFmpeg context per cycle or per picture adds up
// to several megabytes here, while the noise of the allocator stays well
// below the allowance.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host_pictures.h"
#include "memory_in_use.h"
#include "process_recording.h"
#include "video_reader.h"
#include "temp_dir.h"

using namespace tormel_test;

namespace {

std::string ModeName(const ::testing::TestParamInfo<Mode> &I) { return I.param.name; }

// 500 recordings of one picture each, after a warm-up that lets FFmpeg and
// the allocator reach their steady state.
class OpenFinishCycles : public ::testing::TestWithParam<Mode> {};
TEST_P(OpenFinishCycles, MemoryInUseFlat) {
    constexpr int32_t W = 64, H = 48;
    TempDir dir;
    const std::string path = dir.file(std::string("v") + GetParam().ext);
    auto cycle = [&](int n) {
        ASSERT_TRUE(Open(path, H, W, 25.0, GetParam().compressed)) << "cycle " << n;
        ASSERT_EQ(AddGrey(W, H, n, 0), -11) << "cycle " << n;
        FFWriteFile();
        ASSERT_FALSE(tormel::RecordingOpen());
    };
    for (int n = 0; n < 30; ++n) ASSERT_NO_FATAL_FAILURE(cycle(n));
    const long before = MemoryInUse();
    for (int n = 0; n < 500; ++n) ASSERT_NO_FATAL_FAILURE(cycle(n));
    const long growth = MemoryInUse() - before;
    RecordProperty("memory_growth_bytes", std::to_string(growth));
    std::printf("memory in use grew by %ld bytes\n", growth);

    VideoInfo v = ReadVideo(path);
    ASSERT_EQ(v.pictures.size(), 1u);
    EXPECT_NEAR(MeanLevel(v.pictures[0]), Level(499), 4.0);
    if (!kMemoryMeasured) GTEST_SKIP() << "memory in use not measured under AddressSanitizer";
    EXPECT_LT(growth, kMemoryAllowance);
}
INSTANTIATE_TEST_SUITE_P(Modes, OpenFinishCycles, ::testing::ValuesIn(kModes), ModeName);

// One recording of 20 000 small pictures into an MPEG program stream, a
// container that keeps no index in memory: the memory in use after 20 000
// pictures equals that after 2 000.
TEST(LongRecording, MemoryInUseFlat) {
    constexpr int32_t W = 32, H = 32;
    constexpr int kPictures = 20000, kWarmUp = 2000;
    TempDir dir;
    const std::string path = dir.file("long.mpg");
    ASSERT_TRUE(Open(path, H, W, 25.0, kModes[2].compressed));
    tormel::Bitmap pictures[2] = {GreyPicture(W, H, 0), GreyPicture(W, H, 1)};
    TBitmap views[2] = {pictures[0].view(), pictures[1].view()};
    long before = 0;
    for (int n = 0; n < kPictures; ++n) {
        if (n == kWarmUp) before = MemoryInUse();
        ASSERT_EQ(FFAddFrame(&views[(n / 25) % 2], n), -11) << "picture " << n;
    }
    const long growth = MemoryInUse() - before;
    RecordProperty("memory_growth_bytes", std::to_string(growth));
    std::printf("memory in use grew by %ld bytes\n", growth);
    FFWriteFile();

    VideoInfo v = ReadVideo(path, false);
    EXPECT_FALSE(v.decode_errors);
    EXPECT_EQ(v.pictures.size(), static_cast<size_t>(kPictures));
    if (!kMemoryMeasured) GTEST_SKIP() << "memory in use not measured under AddressSanitizer";
    EXPECT_LT(growth, kMemoryAllowance);
}

}  // namespace
