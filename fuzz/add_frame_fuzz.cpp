// Fuzzes FFAddFrame with hostile host pictures on a small uncompressed
// recording: sizes that differ, operations that fail, frame numbers
// anywhere in 32 bits. Each picture's rows are separate allocations of
// exactly its width, so AddressSanitizer catches any read beyond them.
// Every result must be the documented one, and once the recording is
// finished the file must hold every picture that was accepted.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "process_recording.h"
#include "tormel.h"
#include "utf16.h"
#include "video_reader.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

void Require(bool Ok) {
    if (!Ok) __builtin_trap();
}

std::string gFolder;

// A host picture whose size and operations the input decides.
struct HostPicture {
    int32_t height = 0, width = 0;
    bool failFormat = false;
    int32_t missingRow = -1;
    std::vector<std::unique_ptr<uint8_t[]>> rows;  // exactly width * 3 bytes each
};

bool SetPixelFormat(void *Self, int32_t Bits) { return !static_cast<HostPicture *>(Self)->failFormat && Bits == 24; }
int32_t Height(void *Self) { return static_cast<HostPicture *>(Self)->height; }
int32_t Width(void *Self) { return static_cast<HostPicture *>(Self)->width; }
const uint8_t *ScanLine(void *Self, int32_t Row) {
    auto *p = static_cast<HostPicture *>(Self);
    if (Row < 0 || Row >= static_cast<int32_t>(p->rows.size()) || Row == p->missingRow) return nullptr;
    return p->rows[Row].get();
}

// A size near the recording's, or a hostile one.
int32_t PickSize(FuzzedDataProvider &In, int32_t Recording) {
    switch (In.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: return Recording + 2;
        case 1: return Recording - 2;
        case 2: return Recording + 1;
        case 3: return In.ConsumeIntegral<int32_t>();
        case 4: return In.ConsumeIntegralInRange<int32_t>(0, 20);
        default: return Recording;
    }
}

// A frame number: mostly the next one, sometimes a jump or any value.
int32_t PickNumber(FuzzedDataProvider &In, int64_t Last) {
    const int64_t next = Last == INT64_MIN ? 0 : Last + 1;
    switch (In.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: return In.ConsumeIntegral<int32_t>();
        case 1: return static_cast<int32_t>(next + In.ConsumeIntegralInRange<int64_t>(-3, 3));
        case 2: return In.PickValueInArray({INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX, 0, -1});
        default: return next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    av_log_set_level(AV_LOG_QUIET);  // the harness's choice; the library never touches it
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : P_tmpdir) + "/tormel-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) return 1;
    gFolder = pattern;
    atexit([] {
        std::remove((gFolder + "/v.avi").c_str());
        rmdir(gFolder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    FuzzedDataProvider in(Data, Size);
    const int32_t h = 2 * in.ConsumeIntegralInRange<int32_t>(1, 8);
    const int32_t w = 2 * in.ConsumeIntegralInRange<int32_t>(1, 8);
    const std::string path = gFolder + "/v.avi";
    Require(FFwFileName(tormel_test::U16(path).c_str(), h, w, 25.0, false));

    int accepted = 0;
    bool consecutive = true, open = true;
    int64_t last = INT64_MIN;
    const int pictures = in.ConsumeIntegralInRange<int>(0, 24);
    for (int n = 0; n < pictures; ++n) {
        HostPicture pic;
        pic.height = PickSize(in, h);
        pic.width = PickSize(in, w);
        pic.failFormat = in.ConsumeIntegralInRange<int>(0, 15) == 0;
        pic.missingRow = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegralInRange<int32_t>(0, h) : -1;
        const int32_t number = PickNumber(in, last);
        if (pic.height > 0 && pic.height <= 64 && pic.width > 0 && pic.width <= 64)
            for (int32_t y = 0; y < pic.height; ++y) {
                pic.rows.emplace_back(new uint8_t[static_cast<size_t>(pic.width) * 3]);
                for (int32_t x = 0; x < pic.width * 3; ++x) pic.rows.back()[x] = static_cast<uint8_t>(n * 31 + x + y);
            }
        TBitmap bitmap{&pic, SetPixelFormat, Height, Width, ScanLine};
        const bool nullBitmap = in.ConsumeIntegralInRange<int>(0, 31) == 0;

        const int32_t r = FFAddFrame(nullBitmap ? nullptr : &bitmap, number);
        const bool increasing = number > last;
        const bool sized = pic.height == h && pic.width == w;
        if (!open || nullBitmap || !increasing) {
            // Refused before anything was done; nothing changes.
            Require(r == -6 && tormel::RecordingOpen() == open);
        } else if (pic.failFormat) {
            // Closed by the host's failure, unless a picture AVI cannot time
            // (after a gap of 60000) was refused before the host was asked.
            Require(r == -6);
        } else if (!sized) {
            Require(r == -6 && tormel::RecordingOpen());
        } else if (pic.missingRow >= 0 && pic.missingRow < h) {
            Require(r == -6);  // closed, or refused for its time as above
        } else {
            // Accepted, unless AVI cannot time it (a gap of more than 60000
            // pictures): refused, and the recording goes on.
            Require(r == -11 || (r == -6 && tormel::RecordingOpen()));
        }
        if (r == -11) {
            consecutive &= last == INT64_MIN || number == last + 1;
            last = number;
            ++accepted;
        }
        open = tormel::RecordingOpen();
    }
    FFWriteFile();
    Require(!tormel::RecordingOpen());

    // AVI fills gaps with empty pictures; without gaps the file holds
    // exactly the accepted pictures.
    if (consecutive) {
        const tormel_test::VideoInfo v = tormel_test::ReadVideo(path, false);
        Require(v.opened && !v.decode_errors && v.pictures.size() == static_cast<size_t>(accepted));
    }
    return 0;
}
