// `tormel encode`: image files and folders to a video.
#include <algorithm>
#include <climits>

#include "cluster_encode.h"
#include "commands.h"
#include "image_reader.h"
#include "input_list.h"
#include "interrupts.h"
#include "open_video.h"
#include "picture_fit.h"
#include "progress.h"
#include "run_ending.h"

namespace tormel_cli {

namespace {

std::string SizeText(int32_t Width, int32_t Height) { return std::to_string(Width) + "x" + std::to_string(Height); }

// The height for Width that keeps the aspect of InWidth x InHeight, made
// even (at least 2).
int32_t HeightFor(int32_t Width, int32_t InWidth, int32_t InHeight) {
    const int64_t h = (int64_t{Width} * InHeight + InWidth / 2) / InWidth;
    const int64_t even = std::max<int64_t>(2, (h + 1) / 2 * 2);
    return static_cast<int32_t>(std::min<int64_t>(even, INT32_MAX - 1));
}

}  // namespace

int RunEncode(const Options &O) {
    const Clock::time_point start = Clock::now();
    std::vector<std::string> files;
    if (!ExpandInputs(O.inputs, O.keepGoing, files)) return Interrupted() ? InterruptStatus() : StatusFailed;
    // Checked before anything is read or written. Everything else about
    // the output is the library's to judge when it is opened.
    const std::string same = InputThatIs(O.output, files);
    if (!same.empty()) {
        PrintError("cannot write '" + O.output + "': it is also an input ('" + same + "')");
        return StatusFailed;
    }
    if (O.workers > 0 || !O.scheduler.empty()) return RunOnCluster(O, files);

    ImageReader reader;
    reader.SetBackground(O.background);
    reader.StopWhen(InterruptCallback);
    tormel::Bitmap picture(0, 0);
    std::string why;
    int64_t skipped = 0;

    // The first readable picture sets the size; nothing is written before
    // it is read.
    size_t first = 0;
    for (; first < files.size(); ++first) {
        if (reader.Read(files[first], picture, why)) break;
        if (Interrupted()) {
            PrintError("interrupted; nothing written");
            return InterruptStatus();
        }
        if (!O.keepGoing) {
            PrintError(files[first] + ": not a readable image (" + why + "); nothing written");
            return StatusFailed;
        }
        PrintNotice("skipped " + files[first] + ": not a readable image (" + why + ")");
        ++skipped;
    }
    if (first == files.size()) {
        PrintError("none of the " + std::to_string(files.size()) + " images is readable; nothing written");
        return StatusFailed;
    }
    const int32_t firstWidth = picture.width(), firstHeight = picture.height();
    int32_t width = EvenSize(firstWidth), height = EvenSize(firstHeight);
    const bool sized = O.fitWidth > 0;
    if (sized) {
        width = O.fitWidth;
        height = O.fitHeight > 0 ? O.fitHeight : HeightFor(O.fitWidth, firstWidth, firstHeight);
    } else if (width != firstWidth || height != firstHeight) {
        PrintNotice(files[first] + " is " + SizeText(firstWidth, firstHeight) + ", an odd size: the video is " +
                    SizeText(width, height) + ", the last " +
                    (width != firstWidth ? height != firstHeight ? "column and row" : "column" : "row") + " repeated");
    }

    // With --size the command fits every picture into the video's size
    // itself: the library takes pictures of one size only, and a picture of
    // another size is then scaled once, straight into the video's size.
    VideoFile video;
    if (!OpenVideo(video, O, width, height)) return Interrupted() ? InterruptStatus() : StatusFailed;

    ProgressBar bar(static_cast<int64_t>(files.size()), O.quiet);
    PictureFitter fitter;
    bool toldOtherSize = false;
    const auto stop = [&](Ending How, const std::string &What) {
        return Conclude(O, video, bar, How, What, start, skipped);
    };
    for (size_t i = first; i < files.size(); ++i) {
        if (Interrupted()) return stop(Ending::Interrupted, "");
        if (i > first && !reader.Read(files[i], picture, why)) {
            if (Interrupted()) return stop(Ending::Interrupted, "");
            if (!O.keepGoing) return stop(Ending::InputFailed, files[i] + ": not a readable image (" + why + ")");
            bar.Clear();
            PrintNotice("skipped " + files[i] + ": not a readable image (" + why + ")");
            ++skipped;
            continue;
        }
        if (!sized && picture.width() == firstWidth && picture.height() == firstHeight) {
            if (firstWidth != width || firstHeight != height) picture = MakeEven(picture);
        } else if (picture.width() != width || picture.height() != height) {
            if (!sized && !toldOtherSize) {
                bar.Clear();
                PrintNotice(files[i] + " is " + SizeText(picture.width(), picture.height()) + ", not " +
                            SizeText(width, height) +
                            ": it and every other picture of another size are scaled to fit, aspect kept, the "
                            "rest black");
            }
            toldOtherSize = true;
            if (!fitter.Fit(picture, width, height, picture))
                return stop(Ending::InputFailed, files[i] + ": cannot be scaled to " + SizeText(width, height));
        }
        if (!video.Add(picture)) return stop(Ending::WriteFailed, "the library did not record " + files[i]);
        bar.Update(video.written());
    }
    return stop(Ending::Done, "");
}

}  // namespace tormel_cli
