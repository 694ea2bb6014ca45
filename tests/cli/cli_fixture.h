// The fixture of the command's end-to-end tests: a temporary folder, image
// files written into it, the command run there and its videos read back.
#ifndef TORMEL_TESTS_CLI_CLI_FIXTURE_H
#define TORMEL_TESTS_CLI_CLI_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "image_files.h"
#include "run_tool.h"
#include "video_reader.h"
#include "file_contents.h"
#include "temp_dir.h"

namespace tormel_cli_test {

using tormel_test::FileExists;
using tormel_test::ReadWholeFile;
using tormel_test::ReadVideo;
using tormel_test::TempDir;
using tormel_test::VideoInfo;

inline const Rgb Red{220, 30, 30}, Green{30, 200, 30}, Blue{30, 30, 220}, White{230, 230, 230}, Yellow{220, 220, 30},
    Magenta{220, 30, 220}, Cyan{30, 200, 200}, Gray{128, 128, 128}, Black{0, 0, 0};

inline std::string Name(Rgb C) {
    std::ostringstream s;
    s << "rgb(" << int(C.r) << "," << int(C.g) << "," << int(C.b) << ")";
    return s.str();
}

// Pixel (x, y) of decoded picture N.
inline Rgb PixelAt(const VideoInfo &V, size_t N, int X, int Y) {
    const uint8_t *p = &V.pictures.at(N).bgr.at((static_cast<size_t>(Y) * V.width + X) * 3);
    return Rgb{p[2], p[1], p[0]};
}

// Within what lossy coding of flat colours leaves.
inline ::testing::AssertionResult Near(Rgb Seen, Rgb Expected, int Slack = 60) {
    const int d = std::abs(Seen.r - Expected.r) + std::abs(Seen.g - Expected.g) + std::abs(Seen.b - Expected.b);
    if (d <= Slack) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "saw " << Name(Seen) << ", expected " << Name(Expected);
}

class CliTest : public ::testing::Test {
protected:
    std::string At(const std::string &Name) const { return dir_.file(Name); }
    void Folder(const std::string &Name) const { ASSERT_EQ(0, mkdir(At(Name).c_str(), 0755)); }
    void Image(const std::string &Name, int W, int H, Rgb C) const { ASSERT_TRUE(WriteImage(At(Name), W, H, C)); }
    void Image(const std::string &Name, int W, int H, const Painter &P) const {
        ASSERT_TRUE(WriteImage(At(Name), W, H, P));
    }
    RunResult Run(const std::vector<std::string> &Args, bool ErrOnTerminal = false) const {
        return RunTool(Args, dir_.path(), ErrOnTerminal);
    }
    RunResult Run(const std::vector<std::string> &Args, const RunSetup &Setup) const {
        return RunTool(Args, dir_.path(), Setup);
    }
    // The video at Name, checked to have Count pictures of W x H, all decoded.
    VideoInfo Video(const std::string &Name, size_t Count, int W, int H) const {
        VideoInfo v = ReadVideo(At(Name));
        EXPECT_TRUE(v.opened) << Name;
        EXPECT_FALSE(v.decode_errors);
        EXPECT_EQ(Count, v.pictures.size());
        EXPECT_EQ(W, v.width);
        EXPECT_EQ(H, v.height);
        return v;
    }
    // Runs the command with Args and checks that it refused to write Output,
    // with Cause: status 1, one line "error: cannot write 'Output': " and one
    // with Cause on standard error, nothing on standard output, no file left.
    void ExpectRefused(const std::vector<std::string> &Args, const std::string &Output,
                       const std::string &Cause) const {
        const RunResult r = Run(Args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(1, LinesWith(r.err, "error: cannot write '" + Output + "': ")) << r.err;
        EXPECT_EQ(1, LinesWith(r.err, Cause)) << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_FALSE(FileExists(At(Output)));
    }

    TempDir dir_;
};

}  // namespace tormel_cli_test

#endif
