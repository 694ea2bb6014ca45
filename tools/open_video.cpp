// The open, its refusal and the container it chose.
#include "open_video.h"

#include "interrupts.h"
#include "option_string.h"
#include "progress.h"
#include "stream_output.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace tormel_cli {

namespace {

// When the container was left to the name, and the one the library chose
// does not list the name's extension (FFmpeg knew no container for it).
void TellUnnamedContainer(const Options &O, const tormel_info &Info) {
    if (ContainerGiven(O)) return;
    const AVOutputFormat *chosen = av_guess_format(Info.container, nullptr, nullptr);
    if (!chosen || (chosen->extensions && av_match_ext(O.output.c_str(), chosen->extensions))) return;
    PrintNotice("FFmpeg knows no container for the name '" + O.output + "': it is written as " +
                (chosen->long_name ? chosen->long_name : Info.container) + " (" + Info.container + ")");
}

}  // namespace

bool OpenVideo(VideoFile &V, const Options &O, int32_t Width, int32_t Height) {
    std::string options = RecorderOptionString(O);
    if (O.exactRate[0] > 0) V.UseExactRate(O.exactRate[0], O.exactRate[1]);
    bool opened = false;
    if (IsStreamOutput(O.output)) {
        // No name to take the container from, or only one to follow.
        if (!ContainerGiven(O)) options += (options.empty() ? "format=" : ":format=") + StreamContainer(O.output);
        opened = V.OpenStream(O.output, Width, Height, O.rate, options);
    } else {
        opened = V.Open(O.output, Width, Height, O.rate, options);
        if (opened) TellUnnamedContainer(O, V.info());
    }
    if (opened) return true;
    if (Interrupted()) {
        PrintError("interrupted while opening " + OutputName(O.output) + "; nothing recorded");
        return false;
    }
    PrintError("cannot write " + OutputName(O.output) + ": " + V.reason());
    return false;
}

}  // namespace tormel_cli
