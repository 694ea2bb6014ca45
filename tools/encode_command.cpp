// `tormel encode`: image files and folders to a video.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "commands.h"
#include "folder_listing.h"
#include "image_reader.h"
#include "output_check.h"
#include "picture_fit.h"
#include "progress.h"

namespace tormel_cli {

namespace {

std::string SizeText(int32_t Width, int32_t Height) { return std::to_string(Width) + "x" + std::to_string(Height); }

// The files to record: each INPUT file, each folder's image files.
bool ExpandInputs(const std::vector<std::string> &Inputs, std::vector<std::string> &Files) {
    for (const std::string &input : Inputs) {
        struct stat st;
        if (stat(input.c_str(), &st) != 0) {
            PrintError("'" + input + "': " + std::strerror(errno));
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            Files.push_back(input);
            continue;
        }
        const size_t before = Files.size();
        std::string why;
        if (!ListImages(input, Files, why)) {
            PrintError("cannot read the folder '" + input + "': " + why);
            return false;
        }
        if (Files.size() == before) PrintNotice("the folder '" + input + "' holds no image files");
    }
    if (Files.empty()) PrintError("no pictures to record");
    return !Files.empty();
}

std::string Kept(int32_t Pictures, const std::string &Output) {
    return Pictures == 1 ? "the picture before it is in '" + Output + "'"
                         : "the " + std::to_string(Pictures) + " pictures before it are in '" + Output + "'";
}

}  // namespace

int RunEncode(const Options &O) {
    const Clock::time_point start = Clock::now();
    std::vector<std::string> files;
    if (!ExpandInputs(O.inputs, files)) return StatusFailed;
    // Checked before anything is read, so that a hopeless output fails fast.
    const std::string problem = OutputProblem(O.output, O.raw, O.rate);
    if (!problem.empty()) {
        PrintError("cannot write '" + O.output + "': " + problem);
        return StatusFailed;
    }

    // The first picture sets the size; nothing is written before it is read.
    ImageReader reader;
    tormel::Bitmap picture(0, 0);
    std::string why;
    if (!reader.Read(files[0], picture, why)) {
        PrintError(files[0] + ": not a readable image (" + why + "); nothing written");
        return StatusFailed;
    }
    const int32_t firstWidth = picture.width(), firstHeight = picture.height();
    const int32_t width = EvenSize(firstWidth), height = EvenSize(firstHeight);
    if (width != firstWidth || height != firstHeight)
        PrintNotice(files[0] + " is " + SizeText(firstWidth, firstHeight) + ", an odd size: the video is " +
                    SizeText(width, height) + ", the last " +
                    (width != firstWidth ? height != firstHeight ? "column and row" : "column" : "row") + " repeated");

    Recording recording;
    if (!OpenOutput(recording, O, width, height)) return StatusFailed;

    ProgressBar bar(static_cast<int64_t>(files.size()), O.quiet);
    PictureFitter fitter;
    bool toldOtherSize = false;
    for (size_t i = 0; i < files.size(); ++i) {
        if (Interrupted()) {
            recording.Finish();
            bar.Clear();
            PrintError("interrupted; " + std::to_string(recording.pictures()) + " pictures are in '" + O.output + "'");
            return StatusInterrupted;
        }
        if (i > 0 && !reader.Read(files[i], picture, why)) {
            recording.Finish();
            bar.Clear();
            PrintError(files[i] + ": not a readable image (" + why + "); stopped, " +
                       Kept(recording.pictures(), O.output));
            return StatusFailed;
        }
        if (picture.width() == firstWidth && picture.height() == firstHeight) {
            if (firstWidth != width || firstHeight != height) picture = MakeEven(picture);
        } else {
            if (!toldOtherSize)
                PrintNotice(files[i] + " is " + SizeText(picture.width(), picture.height()) + ", not " +
                            SizeText(width, height) +
                            ": it and every other picture of another size are scaled to fit, aspect kept, the "
                            "rest black");
            toldOtherSize = true;
            if (!fitter.Fit(picture, width, height, picture)) {
                recording.Finish();
                bar.Clear();
                PrintError(files[i] + ": cannot be scaled to " + SizeText(width, height) + "; stopped, " +
                           Kept(recording.pictures(), O.output));
                return StatusFailed;
            }
        }
        if (!recording.Add(picture)) {
            bar.Clear();
            PrintError("the library did not record " + files[i] + "; stopped, " +
                       Kept(recording.pictures(), O.output));
            return StatusFailed;
        }
        bar.Update(static_cast<int64_t>(i) + 1);
    }
    recording.Finish();
    bar.Clear();
    PrintSummary(O, recording.pictures(), start);
    return StatusDone;
}

}  // namespace tormel_cli
