// `tormel encode`: image files and folders to a video.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <optional>

#include "audio_fit.h"
#include "cluster_encode.h"
#include "commands.h"
#include "image_reader.h"
#include "input_list.h"
#include "interrupts.h"
#include "open_video.h"
#include "photo_pipeline.h"
#include "picture_fit.h"
#include "progress.h"
#include "run_ending.h"
#include "video_shape.h"

namespace tormel_cli {

namespace {

std::string SizeText(int32_t Width, int32_t Height) { return std::to_string(Width) + "x" + std::to_string(Height); }

// Where the time went (--verbose): the reading threads' busy time added up
// over them, with the first picture's reading done before they started, and
// the time of the library's calls on the command's own thread.
void PrintTimes(const PipelineFigures &F, const ReadTimes &First, double Recording) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "%d reading threads, at most %zu of %zu pictures in flight; decoding %.2f s, turning %.2f s, "
                  "fitting %.2f s of their time; recording %.2f s, waiting for pictures %.2f s",
                  F.threads, F.peak, F.bound, F.read.decode + First.decode, F.read.turn + First.turn, F.fit,
                  Recording, F.waited);
    std::fflush(stdout);  // after the summary line
    PrintNotice(text);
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
    int32_t width = firstWidth, height = firstHeight;
    const bool sized = O.fitWidth > 0;
    if (sized) {
        // The library's size for --size, as its option size= gives it.
        try {
            const tormel::Size fitted = tormel::fitSize(firstWidth, firstHeight, O.fitWidth, O.fitHeight);
            width = fitted.width;
            height = fitted.height;
        } catch (const tormel::Error &e) {
            PrintError(std::string("--size: ") + e.what());
            return StatusFailed;
        }
    }

    // With --size the command fits every picture into the video's size
    // itself: the library takes pictures of one size only, and a picture of
    // another size is then scaled once, straight into the video's size.
    // --fit-audio: the readable pictures (from the first) share the sound
    // track's length.
    Options fitted = O;
    if (O.fitAudio) {
        bool exact = true;
        if (!FitRateToAudio(O.audio, static_cast<int64_t>(files.size() - first), fitted.exactRate[0],
                            fitted.exactRate[1], exact, why)) {
            PrintError(why + "; nothing written");
            return StatusFailed;
        }
        if (!exact)
            PrintNotice("the rate that fits the pictures to the sound track has no 32-bit fraction: " +
                        std::to_string(fitted.exactRate[0]) + "/" + std::to_string(fitted.exactRate[1]) +
                        " is the nearest");
    }
    VideoFile video;
    if (!OpenVideo(video, fitted, width, height)) return Interrupted() ? InterruptStatus() : StatusFailed;
    // An odd size the encoder cannot code is padded by the library.
    const tormel_info coded = video.info();
    if (coded.width != width || coded.height != height)
        PrintNotice(std::string(sized ? "the size " : files[first] + " is ") + SizeText(width, height) +
                    ", an odd size: the video is " + SizeText(coded.width, coded.height) + ", the last " +
                    (coded.width != width ? coded.height != height ? "column and row" : "column" : "row") +
                    " repeated");

    VideoShape shape;
    shape.width = width;
    shape.height = height;
    ProgressBar bar(static_cast<int64_t>(files.size()), O.quiet);
    // The pictures after the first are read, turned and fitted ahead on
    // threads of their own while the library records; started once the
    // first picture is recorded, as the reading of the second would be
    // without them (a signal while the second is awaited leaves the first
    // in the file).
    std::optional<PhotoPipeline> pipeline;
    PictureFitter fitter;  // for the first picture
    double recording = 0;  // seconds in the library's calls
    bool toldOtherSize = false;
    const auto stop = [&](Ending How, const std::string &What) {
        if (pipeline) pipeline->Stop();
        const int status = Conclude(O, video, bar, How, What, start, skipped);
        if (O.verbose) PrintTimes(pipeline ? pipeline->figures() : PipelineFigures(), reader.times(), recording);
        return status;
    };
    PipelinePicture item;
    item.read = true;
    item.readWidth = firstWidth;
    item.readHeight = firstHeight;
    item.picture = std::move(picture);
    item.shaping = ShapePicture(shape, fitter, item.picture);
    for (size_t i = first; i < files.size(); ++i) {
        if (Interrupted()) return stop(Ending::Interrupted, "");
        if (i > first) {
            if (!pipeline) pipeline.emplace(files, i, shape, O.background, ReadingThreads(O.jobs));
            if (!pipeline->Next(item)) return stop(Ending::Interrupted, "");
        }
        if (Interrupted()) return stop(Ending::Interrupted, "");
        if (!item.read) {
            if (!O.keepGoing) return stop(Ending::InputFailed, files[i] + ": not a readable image (" + item.why + ")");
            bar.Clear();
            PrintNotice("skipped " + files[i] + ": not a readable image (" + item.why + ")");
            ++skipped;
            continue;
        }
        if (item.shaping == Shaping::Fitted || item.shaping == Shaping::Failed) {
            if (!sized && !toldOtherSize) {
                bar.Clear();
                PrintNotice(files[i] + " is " + SizeText(item.readWidth, item.readHeight) + ", not " +
                            SizeText(width, height) +
                            ": it and every other picture of another size are scaled to fit, aspect kept, the "
                            "rest black");
            }
            toldOtherSize = true;
        }
        if (item.shaping == Shaping::Failed)
            return stop(Ending::InputFailed, files[i] + ": cannot be scaled to " + SizeText(width, height));
        const Clock::time_point added = Clock::now();
        const bool recorded = video.Add(item.picture);
        recording += std::chrono::duration<double>(Clock::now() - added).count();
        if (!recorded) return stop(Ending::WriteFailed, "the library did not record " + files[i]);
        bar.Update(video.written());
    }
    return stop(Ending::Done, "");
}

}  // namespace tormel_cli
