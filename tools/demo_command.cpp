// `tormel demo`: the built-in test pattern to a video.
#include <climits>
#include <cmath>

#include "commands.h"
#include "demo_pattern.h"
#include "interrupts.h"
#include "output_check.h"
#include "progress.h"

namespace tormel_cli {

int RunDemo(const Options &O) {
    const Clock::time_point start = Clock::now();
    std::string problem = SizeProblem(O.width, O.height);
    if (problem.empty()) problem = OutputProblem(O.output, O.raw, O.rate);
    if (!problem.empty()) {
        PrintError("cannot write '" + O.output + "': " + problem);
        return StatusFailed;
    }
    const double count = std::round(O.seconds * O.rate);
    if (!(count >= 1) || count > INT32_MAX) {
        PrintError("--seconds " + std::to_string(O.seconds) + " at this rate gives " +
                   (count >= 1 ? "too many pictures" : "no picture"));
        return StatusFailed;
    }
    const int32_t pictures = static_cast<int32_t>(count);

    tormel::Bitmap picture(O.width, O.height, 24);
    Recording recording;
    if (!OpenOutput(recording, O, O.width, O.height)) return Interrupted() ? InterruptStatus() : StatusFailed;
    ProgressBar bar(pictures, O.quiet);
    for (int32_t n = 0; n < pictures; ++n) {
        if (Interrupted()) {
            recording.Finish();
            bar.Clear();
            return Conclude(O, recording, Ending::Interrupted, "", start);
        }
        DrawDemoPicture(picture, n, O.rate);
        if (!recording.Add(picture)) {
            bar.Clear();
            return Conclude(O, recording, Ending::WriteFailed,
                            "the library did not record picture " + std::to_string(n), start);
        }
        bar.Update(n + 1);
    }
    recording.Finish();
    bar.Clear();
    return Conclude(O, recording, Ending::Done, "", start);
}

}  // namespace tormel_cli
