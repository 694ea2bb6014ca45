// The fault matrix: write failures, calls out of order and hostile values.
// Each case checks the result that tormel.h documents and that the pictures
// recorded before the fault can still be read back.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "faulty_picture.h"
#include "host_pictures.h"
#include "process_recording.h"
#include "video_reader.h"
#include "file_contents.h"
#include "utf16.h"
#include "in_child.h"
#include "nothing_open_test.h"
#include "temp_dir.h"
#include "tormel/recorder.h"

using namespace tormel_test;
namespace fs = std::filesystem;

namespace {

constexpr int32_t W = 64, H = 48;
constexpr int32_t AVERROR_EAGAIN = -11;

// Asserts that Path holds exactly the grey pictures Kept, in this order.
void ExpectPictures(const std::string &Path, const std::vector<int> &Kept) {
    SCOPED_TRACE(Path);
    VideoInfo v = ReadVideo(Path);
    ASSERT_TRUE(v.opened);
    EXPECT_FALSE(v.decode_errors);
    ASSERT_EQ(v.pictures.size(), Kept.size());
    for (size_t i = 0; i < Kept.size(); ++i) {
        EXPECT_NEAR(MeanLevel(v.pictures[i]), Level(Kept[i]), 4.0) << "picture " << i;
        // MPEG program streams leave some pictures without a time stamp.
        if (i > 0 && v.pictures[i].pts != INT64_MIN && v.pictures[i - 1].pts != INT64_MIN) {
            EXPECT_GT(v.pictures[i].pts, v.pictures[i - 1].pts) << "picture " << i;
        }
    }
}

std::vector<int> Range(int Count) {
    std::vector<int> r;
    for (int i = 0; i < Count; ++i) r.push_back(i);
    return r;
}

// A picture of noise, which no encoder compresses much.
tormel::Bitmap NoisePicture(uint32_t Seed) {
    tormel::Bitmap b(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W * 3; ++x) {
            Seed = Seed * 1664525u + 1013904223u;
            b.row(y)[x] = static_cast<uint8_t>(Seed >> 24);
        }
    return b;
}

// Every test starts and ends with nothing open.
using FaultTest = NothingOpenTest;
template <class P>
using FaultTestP = NothingOpenTestP<P>;

std::string ModeName(const ::testing::TestParamInfo<Mode> &I) { return I.param.name; }

// ---------------------------------------------------------------------------
// Write failures

// Every write to /dev/full fails. The header stays in the output buffer, so
// the open succeeds; the picture whose packets meet the full device gets -6,
// and the recording is closed.
using OnFullDevice = FaultTestP<Mode>;
TEST_P(OnFullDevice, PictureFailsAndRecordingCloses) {
    ASSERT_TRUE(FFwFileName(U16("/dev/full").c_str(), H, W, 25.0, GetParam().compressed));
    int failedAt = -1;
    for (int n = 0; n < 400 && failedAt < 0; ++n) {
        tormel::Bitmap b = NoisePicture(n + 1);
        TBitmap view = b.view();
        const int32_t r = FFAddFrame(&view, n);
        if (r == -6) {
            failedAt = n;
        } else {
            ASSERT_EQ(r, AVERROR_EAGAIN) << "picture " << n;
        }
    }
    ASSERT_GE(failedAt, 0) << "no picture reported the full device";
    EXPECT_FALSE(tormel::RecordingOpen());
    EXPECT_EQ(AddGrey(W, H, 0, failedAt + 1), -6);

    // The library is usable again at once.
    const std::string path = dir_.file(std::string("after") + GetParam().ext);
    ASSERT_TRUE(Open(path, H, W, 25.0, GetParam().compressed));
    EXPECT_EQ(AddPictures(3, W, H, 0, PaintGrey), 3);
    FFWriteFile();
    ExpectPictures(path, Range(3));
}
INSTANTIATE_TEST_SUITE_P(Modes, OnFullDevice, ::testing::ValuesIn(kModes), ModeName);

// The output's folder is removed in the middle of a recording. The open file
// lives on, so every picture is accepted and the file is finished; a second
// link made beforehand shows that nothing was lost.
using FolderRemoved = FaultTestP<Mode>;
TEST_P(FolderRemoved, RecordingCompletesInTheOpenFile) {
    const fs::path sub = fs::path(dir_.path()) / "out";
    fs::create_directory(sub);
    const std::string path = (sub / (std::string("v") + GetParam().ext)).string();
    const std::string link = dir_.file(std::string("kept") + GetParam().ext);
    ASSERT_TRUE(Open(path, H, W, 25.0, GetParam().compressed));
    EXPECT_EQ(AddPictures(10, W, H, 0, PaintGrey), 10);
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    fs::remove_all(sub);
    EXPECT_EQ(AddPictures(10, W, H, 10, PaintGrey), 10);
    FFWriteFile();
    EXPECT_FALSE(fs::exists(sub));
    ExpectPictures(link, Range(20));

    // Opening in the removed folder now fails cleanly.
    EXPECT_FALSE(Open(path, H, W, 25.0, GetParam().compressed));
    EXPECT_FALSE(tormel::RecordingOpen());
}
INSTANTIATE_TEST_SUITE_P(Modes, FolderRemoved, ::testing::ValuesIn(kModes), ModeName);

constexpr int kCannotDropRoot = 77;

// RunInChild, where folder permissions apply: as root, the child gives up
// root first (kCannotDropRoot when it cannot).
template <class F>
int RunWithoutRoot(F Body) {
    return RunInChild([&] {
        if (geteuid() == 0) {
            const gid_t nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0 || geteuid() == 0)
                return kCannotDropRoot;
        }
        return Body();
    });
}

// A folder nobody may write to: the open fails with nothing open, no file
// is created, and the recording that was open is finished and kept.
TEST_F(FaultTest, ReadOnlyFolderRefusesTheOpen) {
    const fs::path writable = fs::path(dir_.path()) / "rw";
    const fs::path readOnly = fs::path(dir_.path()) / "ro";
    fs::create_directory(writable);
    fs::create_directory(readOnly);
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(writable, fs::perms::all);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const Mode &mode = kModes[0];
    const std::string kept = (writable / "kept.avi").string();
    const std::string refused = (readOnly / "refused.avi").string();

    const int status = RunWithoutRoot([&] {
        if (!Open(kept, H, W, 25.0, mode.compressed)) return 1;
        for (int n = 0; n < 3; ++n)
            if (AddGrey(W, H, n, n) != AVERROR_EAGAIN) return 2;
        if (Open(refused, H, W, 25.0, mode.compressed)) return 3;
        if (tormel::RecordingOpen()) return 4;
        if (AddGrey(W, H, 3, 3) != -6) return 5;
        return 0;
    });
    if (status == kCannotDropRoot) GTEST_SKIP() << "cannot give up root, and root writes into read-only folders";
    ASSERT_EQ(status, 0) << "step that failed in the child";
    EXPECT_FALSE(fs::exists(refused));
    ExpectPictures(kept, Range(3));
}

// Under a limit on threads that is already reached (the limit on the
// user's processes, which counts threads): an encoder that must start its
// threads cannot open, and the message says so and what to do, and the
// advice works; libavcodec's own threads fall back to the calling thread.
TEST_F(FaultTest, ThreadLimitIsToldAsSuch) {
    const fs::path folder = fs::path(dir_.path()) / "rw";
    fs::create_directory(folder);
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::all);
    const struct {
        const char *file, *options, *oneThread;
        bool opens;
    } rows[] = {{"x264.mp4", "codec=libx264:threads=4", "codec=libx264:threads=1", false},
                {"mpeg4.avi", "codec=mpeg4:threads=4", "codec=mpeg4:threads=1", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.options);
        const std::string path = (folder / row.file).string();
        const int status = RunWithoutRoot([&] {
            const rlimit reached{1, 1};
            if (setrlimit(RLIMIT_NPROC, &reached) != 0) return 10;
            tormel_recorder *r = nullptr;
            const int opened = tormel_open(&r, path.c_str(), 64, 48, 25, 1, row.options);
            tormel_free(r);
            if (row.opens) return opened == 0 ? 0 : 1;
            if (opened != TORMEL_E_UNSUPPORTED) return 2;
            const std::string message = tormel_last_error();
            if (message.find("the system refuses the process new threads") == std::string::npos) return 3;
            if (message.find("threads=1") == std::string::npos) return 4;
            if (tormel_open(&r, path.c_str(), 64, 48, 25, 1, row.oneThread) != 0) return 5;
            tormel_free(r);
            return 0;
        });
        if (status == kCannotDropRoot) GTEST_SKIP() << "cannot give up root, and root is not held to the limit";
        EXPECT_EQ(status, 0) << "step that failed in the child";
    }
}

// The disk fills in the middle of a recording (a limit on the file's size
// stands in for the full disk). Each packet goes to the file as it is
// written, so the picture that meets the limit gets -6; the recording is
// finished as far as it goes and closed. An AVI file then holds every
// picture that was accepted; an MPEG program stream loses those its muxer
// still held back (about a second). MP4 writes its index at the end, so its
// file cannot be read, and only the results are checked.
using DiskFills = FaultTestP<Mode>;
TEST_P(DiskFills, PictureFailsAndAcceptedPicturesReadBack) {
    constexpr rlim_t kLimit = 100 * 1024;
    constexpr int kMost = 20000;
    const Mode &mode = GetParam();
    const std::string ext = mode.ext;
    const std::string path = dir_.file("v" + ext);
    const int accepted = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        const rlimit limit{kLimit, kLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || !Open(path, H, W, 25.0, mode.compressed)) return -1;
        int n = 0;
        while (n < kMost && AddGrey(W, H, n, n) == AVERROR_EAGAIN) ++n;
        if (n == kMost) return -2;  // the limit was never met
        if (tormel::RecordingOpen() || AddGrey(W, H, n + 1, n + 1) != -6) return -3;
        return n;
    });
    ASSERT_GT(accepted, 0) << "step that failed in the child";
    EXPECT_LE(fs::file_size(path), kLimit);
    if (ext == ".mp4") return;

    VideoInfo v = ReadVideo(path);
    ASSERT_TRUE(v.opened);
    const size_t heldBack = ext == ".mpg" ? 50 : 0;  // two seconds at 25 pictures per second
    ASSERT_LE(v.pictures.size(), static_cast<size_t>(accepted));
    ASSERT_GE(v.pictures.size() + heldBack, static_cast<size_t>(accepted));
    // Where pictures were held back, the limit may have cut the last one off.
    const size_t whole = v.pictures.size() - (heldBack > 0 ? 1 : 0);
    for (size_t i = 0; i < whole; ++i)
        EXPECT_NEAR(MeanLevel(v.pictures[i]), Level(static_cast<int>(i)), 4.0) << "picture " << i;
}
INSTANTIATE_TEST_SUITE_P(Modes, DiskFills, ::testing::ValuesIn(kModes), ModeName);

// ---------------------------------------------------------------------------
// Refused opens. Each row opens a recording, records three pictures, then
// makes an open that must fail. A refused argument leaves the recording open
// (and it goes on); anything else finishes it first. Either way the earlier
// file reads back complete, and a new open works afterwards.

struct RefusedOpen {
    const char *name;
    std::string path;  // relative to the test's folder; "<null>" passes NULL
    int32_t height = H, width = W;
    double rate = 25.0;
    bool compressed = true;
    bool earlierStaysOpen = false;  // the arguments themselves were refused
    bool existsAfter = false;       // something is at the path afterwards (a file the open created)
};

// Printed by GoogleTest when a case fails.
void PrintTo(const RefusedOpen &R, std::ostream *Os) { *Os << R.name; }

std::vector<RefusedOpen> RefusedOpens() {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::string deep;
    while (deep.size() <= PATH_MAX) deep += "folder/";
    std::vector<RefusedOpen> rows = {
        // Names.
        {"NullName", "<null>", H, W, 25.0, true, true},
        {"UnpairedSurrogate", "bad\xED\xA0\x80.mp4", H, W, 25.0, true, true},
        {"DotExtension", "..mp4"},
        {"MissingFolder", "missing/v.mp4"},
        {"NameIsAFolder", "folder.mp4", H, W, 25.0, true, false, true},
        {"ComponentTooLong", std::string(NAME_MAX + 1, 'n') + ".mp4"},
        {"PathTooLong", deep + "v.mp4"},
        {"UncompressedComponentTooLong", std::string(NAME_MAX + 1, 'n') + ".avi", H, W, 25.0, false},
        // Sizes: odd or not positive ones are refused as arguments; the
        // others are beyond what FFmpeg allocates.
        {"OddHeight", "v.mp4", 47, W, 25.0, true, true},
        {"NegativeWidth", "v.mp4", H, -64, 25.0, true, true},
        {"MinimumHeight", "v.mp4", INT32_MIN, W, 25.0, true, true},
        {"Size65536Squared", "v.mp4", 65536, 65536},
        {"Size65536SquaredRaw", "v.avi", 65536, 65536, 25.0, false},
        {"Height2147483646", "v.mp4", 2147483646, 2},
        {"Width2147483646Raw", "v.avi", 2, 2147483646, 25.0, false},
        {"Both2147483646", "v.mpg", 2147483646, 2147483646},
        // Rates.
        {"RateZero", "v.mp4", H, W, 0.0, true, true},
        {"RateNegative", "v.mp4", H, W, -25.0, true, true},
        {"RateNaN", "v.mp4", H, W, nan, true, true},
        {"RateInfinite", "v.mp4", H, W, inf, true, true},
        {"RateTiny", "v.mp4", H, W, 1e-300},
        {"RateTinyRaw", "v.avi", H, W, 1e-300, false},
        // MPEG-1 fits any rate to its slowest listed one (5/s) and opens.
        {"RateDenormal", "v.mkv", H, W, std::numeric_limits<double>::denorm_min()},
        {"RateHuge", "v.mp4", H, W, 1e300},
        {"RateLargestFiniteRaw", "v.avi", H, W, DBL_MAX, false},
        // FFmpeg refuses after the arguments passed: the encoder, or the
        // container's header once the file exists.
        {"EncoderRefusesSize", "v.h261"},
        {"HeaderRefused", "v.gxf", H, W, 25.0, true, false, true},
    };
    return rows;
}

using OpenRefused = FaultTestP<RefusedOpen>;
TEST_P(OpenRefused, EarlierRecordingKept) {
    const RefusedOpen &row = GetParam();
    fs::create_directory(dir_.file("folder.mp4"));
    const Mode &mode = kModes[1];  // an encoder that holds pictures back
    const std::string earlier = dir_.file("earlier.mp4");
    ASSERT_TRUE(Open(earlier, H, W, 25.0, mode.compressed));
    EXPECT_EQ(AddPictures(3, W, H, 0, PaintGrey), 3);

    const bool isNull = row.path == "<null>";
    const std::string path = dir_.file(row.path);
    const std::u16string name = U16(path);
    EXPECT_FALSE(FFwFileName(isNull ? nullptr : name.c_str(), row.height, row.width, row.rate, row.compressed));
    EXPECT_EQ(tormel::RecordingOpen(), row.earlierStaysOpen);
    if (row.earlierStaysOpen) {
        EXPECT_EQ(AddPictures(2, W, H, 3, PaintGrey), 2);
        FFWriteFile();
        ExpectPictures(earlier, Range(5));
    } else {
        EXPECT_EQ(AddGrey(W, H, 3, 3), -6);
        ExpectPictures(earlier, Range(3));
        if (!isNull) {
            EXPECT_EQ(FileExists(path), row.existsAfter);
        }
    }

    const std::string after = dir_.file("after.avi");
    ASSERT_TRUE(Open(after, H, W, 25.0, kModes[0].compressed));
    EXPECT_EQ(AddPictures(2, W, H, 0, PaintGrey), 2);
    FFWriteFile();
    ExpectPictures(after, Range(2));
}
INSTANTIATE_TEST_SUITE_P(Rows, OpenRefused, ::testing::ValuesIn(RefusedOpens()),
                         [](const ::testing::TestParamInfo<RefusedOpen> &I) { return std::string(I.param.name); });

// ---------------------------------------------------------------------------
// Calls out of order

TEST_F(FaultTest, AddFrameWithNothingOpenDoesNothing) {
    EXPECT_EQ(AddGrey(W, H, 0, 0), -6);
    EXPECT_EQ(FFAddFrame(nullptr, 0), -6);
    EXPECT_FALSE(tormel::RecordingOpen());
    EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(FaultTest, WriteFileWithNothingOpenDoesNothing) {
    FFWriteFile();
    FFWriteFile();
    EXPECT_FALSE(tormel::RecordingOpen());
    const std::string path = dir_.file("v.avi");
    ASSERT_TRUE(Open(path, H, W, 25.0, kModes[0].compressed));
    EXPECT_EQ(AddPictures(2, W, H, 0, PaintGrey), 2);
    FFWriteFile();
    ExpectPictures(path, Range(2));
}

// The second FFWriteFile leaves the finished file as it is.
using WriteFileTwice = FaultTestP<Mode>;
TEST_P(WriteFileTwice, SecondCallChangesNothing) {
    const std::string path = dir_.file(std::string("v") + GetParam().ext);
    ASSERT_TRUE(Open(path, H, W, 25.0, GetParam().compressed));
    EXPECT_EQ(AddPictures(5, W, H, 0, PaintGrey), 5);
    FFWriteFile();
    const std::string bytes = ReadWholeFile(path);
    FFWriteFile();
    EXPECT_EQ(ReadWholeFile(path), bytes);
    ExpectPictures(path, Range(5));
}
INSTANTIATE_TEST_SUITE_P(Modes, WriteFileTwice, ::testing::ValuesIn(kModes), ModeName);

struct PictureFaultRow {
    const char *name;
    HostFault fault;
    bool closes;  // a failed step; otherwise a refused picture
};

// Printed by GoogleTest when a case fails.
void PrintTo(const PictureFaultRow &R, std::ostream *Os) { *Os << R.name; }

const PictureFaultRow kPictureFaults[] = {
    {"SetPixelFormatFails", HostFault::SetPixelFormat, true},
    {"FirstRowMissing", HostFault::FirstRow, true},
    {"LastRowMissing", HostFault::LastRow, true},
    {"WrongSize", HostFault::WrongSize, false},
};

// Four good pictures, a faulty one, then more. A failed step finishes the
// file with the four and closes the recording, so the next call gets -6 and
// an open starts afresh; a refused picture leaves the recording going.
using PictureFault = FaultTestP<std::tuple<Mode, PictureFaultRow>>;
TEST_P(PictureFault, OpenAfterwardsWorksAndEarlierPicturesKept) {
    const Mode &mode = std::get<0>(GetParam());
    const PictureFaultRow &row = std::get<1>(GetParam());
    const std::string path = dir_.file(std::string("v") + mode.ext);
    ASSERT_TRUE(Open(path, H, W, 25.0, mode.compressed));
    EXPECT_EQ(AddPictures(4, W, H, 0, PaintGrey), 4);
    FaultyPicture faulty{GreyPicture(W, H, 9), row.fault};
    TBitmap view = faulty.view();
    EXPECT_EQ(FFAddFrame(&view, 4), -6);
    EXPECT_EQ(tormel::RecordingOpen(), !row.closes);
    if (row.closes) {
        EXPECT_EQ(AddGrey(W, H, 4, 4), -6);
        ExpectPictures(path, Range(4));
    } else {
        EXPECT_EQ(AddPictures(2, W, H, 4, PaintGrey), 2);
        FFWriteFile();
        ExpectPictures(path, Range(6));
    }

    const std::string next = dir_.file(std::string("next") + mode.ext);
    ASSERT_TRUE(Open(next, H, W, 25.0, mode.compressed));
    EXPECT_EQ(AddPictures(3, W, H, 0, PaintGrey), 3);
    FFWriteFile();
    ExpectPictures(next, Range(3));
}
INSTANTIATE_TEST_SUITE_P(Rows, PictureFault,
                         ::testing::Combine(::testing::ValuesIn(kModes), ::testing::ValuesIn(kPictureFaults)),
                         [](const ::testing::TestParamInfo<std::tuple<Mode, PictureFaultRow>> &I) {
                             return std::string(std::get<0>(I.param).name) + "_" + std::get<1>(I.param).name;
                         });

// ---------------------------------------------------------------------------
// Frame numbers at the 32-bit limits. Each row gives the recording, the
// numbers, the result each call must return, and which pictures the file
// holds afterwards.

struct FrameNumbersRow {
    const char *name;
    const Mode &mode;
    std::vector<int32_t> numbers;
    std::vector<int32_t> results;
    std::vector<int> kept;
    bool staysOpen;
};

// Printed by GoogleTest when a case fails.
void PrintTo(const FrameNumbersRow &R, std::ostream *Os) { *Os << R.name; }

const Mode &kAvi = kModes[0];
const Mode &kMp4 = kModes[1];
const Mode &kMpg = kModes[2];
const std::vector<int32_t> kFromMinimum = {INT32_MIN, INT32_MIN + 1, INT32_MIN + 2};
const std::vector<int32_t> kUpToMaximum = {INT32_MAX - 2, INT32_MAX - 1, INT32_MAX};
// Nothing can follow the largest number; the recording stays usable.
const std::vector<int32_t> kAfterMaximum = {INT32_MAX - 1, INT32_MAX, INT32_MAX, INT32_MIN};
const std::vector<int32_t> kBackwards = {0, 1, 2, 1, 3, 4};
const std::vector<int32_t> kRepeat = {0, 1, 1, 2};

const FrameNumbersRow kFrameNumbers[] = {
    {"mp4_FromMinimum", kMp4, kFromMinimum, {-11, -11, -11}, {0, 1, 2}, true},
    {"mp4_UpToMaximum", kMp4, kUpToMaximum, {-11, -11, -11}, {0, 1, 2}, true},
    {"mp4_AfterMaximum", kMp4, kAfterMaximum, {-11, -11, -6, -6}, {0, 1}, true},
    {"mp4_BackwardsRefused", kMp4, kBackwards, {-11, -11, -11, -6, -11, -11}, {0, 1, 2, 4, 5}, true},
    {"mp4_RepeatRefused", kMp4, kRepeat, {-11, -11, -6, -11}, {0, 1, 3}, true},
    // A time MP4 cannot store beside the pictures before it is refused when
    // written, and the recording goes on: its times are 32-bit steps, and
    // FFmpeg's reader drops reordering offsets of 2^28 units.
    {"mp4_Extremes", kMp4, {INT32_MIN, INT32_MIN + 1, 0, 1, 2, INT32_MAX - 1, INT32_MAX},
     {-11, -11, -6, -6, -6, -6, -6}, {0, 1}, true},
    {"mp4_GapTooFarRefused", kMp4, {0, 1, 2, 1000001, 3, 4}, {-11, -11, -11, -6, -11, -11}, {0, 1, 2, 4, 5}, true},
    {"mp4_Gap", kMp4, {0, 1, 100001, 100002}, {-11, -11, -11, -11}, {0, 1, 2, 3}, true},
    {"mpg_FromMinimum", kMpg, kFromMinimum, {-11, -11, -11}, {0, 1, 2}, true},
    {"mpg_UpToMaximum", kMpg, kUpToMaximum, {-11, -11, -11}, {0, 1, 2}, true},
    {"mpg_AfterMaximum", kMpg, kAfterMaximum, {-11, -11, -6, -6}, {0, 1}, true},
    {"mpg_BackwardsRefused", kMpg, kBackwards, {-11, -11, -11, -6, -11, -11}, {0, 1, 2, 4, 5}, true},
    {"mpg_RepeatRefused", kMpg, kRepeat, {-11, -11, -6, -11}, {0, 1, 3}, true},
    {"mpg_GapToMaximum", kMpg, {0, 1, INT32_MAX}, {-11, -11, -11}, {0, 1, 2}, true},
    {"avi_raw_FromMinimum", kAvi, kFromMinimum, {-11, -11, -11}, {0, 1, 2}, true},
    {"avi_raw_BackwardsRefused", kAvi, kBackwards, {-11, -11, -11, -6, -11, -11}, {0, 1, 2, 4, 5}, true},
    {"avi_raw_RepeatRefused", kAvi, kRepeat, {-11, -11, -6, -11}, {0, 1, 3}, true},
    // AVI keeps no time stamps: it fills a gap with empty pictures and takes
    // at most 60000 of them; a picture that needs more is refused and the
    // recording goes on. Numbers that start high make such a gap at once.
    {"avi_raw_GapToMaximum", kAvi, {0, 1, INT32_MAX, 2}, {-11, -11, -6, -11}, {0, 1, 3}, true},
    {"avi_raw_UpToMaximum", kAvi, kUpToMaximum, {-11, -6, -6}, {0}, true},
    {"avi_raw_AfterMinimum", kAvi, {INT32_MIN + 1, 0, INT32_MIN + 2}, {-11, -6, -11}, {0, 2}, true},
    {"avi_raw_LongestGap", kAvi, {0, 60001, 120003, 120002}, {-11, -11, -6, -11}, {0, 1, 3}, true},
};

class FrameNumbers : public FaultTestP<FrameNumbersRow> {};
TEST_P(FrameNumbers, ResultsAndPicturesKept) {
    const FrameNumbersRow &row = GetParam();
    const std::string path = dir_.file(std::string("v") + row.mode.ext);
    ASSERT_TRUE(Open(path, H, W, 25.0, row.mode.compressed));
    for (size_t i = 0; i < row.numbers.size(); ++i)
        EXPECT_EQ(AddGrey(W, H, static_cast<int>(i), row.numbers[i]), row.results[i]) << "call " << i;
    EXPECT_EQ(tormel::RecordingOpen(), row.staysOpen);
    FFWriteFile();
    ExpectPictures(path, row.kept);
}
INSTANTIATE_TEST_SUITE_P(Rows, FrameNumbers, ::testing::ValuesIn(kFrameNumbers),
                         [](const ::testing::TestParamInfo<FrameNumbersRow> &I) { return std::string(I.param.name); });

}  // namespace
