// `tormel demo`: the built-in test pattern to a video.
#include <climits>
#include <cmath>

#include "commands.h"
#include "demo_pattern.h"
#include "interrupts.h"
#include "open_video.h"
#include "progress.h"
#include "run_ending.h"

namespace tormel_cli {

int RunDemo(const Options &O) {
    const Clock::time_point start = Clock::now();
    // A rate that is not a positive number is the library's to refuse.
    const double count = std::round(O.seconds * O.rate);
    const bool rateUsable = O.rate > 0 && std::isfinite(O.rate);
    if (rateUsable && (!(count >= 1) || count > INT32_MAX)) {
        PrintError("--seconds " + std::to_string(O.seconds) + " at this rate gives " +
                   (count >= 1 ? "too many pictures" : "no picture"));
        return StatusFailed;
    }

    // A size the library refuses opens nothing: no picture of it is made.
    VideoFile video;
    if (!OpenVideo(video, O, O.width, O.height)) return Interrupted() ? InterruptStatus() : StatusFailed;
    const int32_t pictures = static_cast<int32_t>(count);
    tormel::Bitmap picture(O.width, O.height, 24);
    ProgressBar bar(pictures, O.quiet);
    const auto stop = [&](Ending How, const std::string &What) {
        return Conclude(O, video, bar, How, What, start);
    };
    for (int32_t n = 0; n < pictures; ++n) {
        if (Interrupted()) return stop(Ending::Interrupted, "");
        DrawDemoPicture(picture, n, O.rate);
        if (!video.Add(picture))
            return stop(Ending::WriteFailed, "the library did not record picture " + std::to_string(n));
        bar.Update(video.written());
    }
    return stop(Ending::Done, "");
}

}  // namespace tormel_cli
