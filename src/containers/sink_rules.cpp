#include "sink_rules.h"

#include <cstring>

#include "local_output.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace tormel {

namespace {

// Muxers that write their header first and fill it in at the end, with no
// form that leaves it as it was: without seek the file's sizes and index
// stay empty.
bool GoesBackToHeader(const AVOutputFormat *Format) {
    for (const char *name : {"avi", "gxf", "wtv"})
        if (std::strcmp(Format->name, name) == 0) return true;
    return false;
}

}  // namespace

bool IsMovFamily(const AVOutputFormat *Format) {
    const AVClass *muxer = Format->priv_class;
    return muxer && av_opt_find(&muxer, "movflags", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

std::string SinkProblem(const AVFormatContext *Output, bool Seekable, bool MayFragment) {
    const AVOutputFormat *format = Output->oformat;
    const std::string name = format->name;
    if (format->flags & AVFMT_NOFILE) {
        const std::string network = NetworkProblem(Output);
        if (!network.empty()) return network;
        return "the " + name + " muxer writes files of its own: a sink takes one stream of bytes, so only a "
               "container of one file";
    }
    if (Seekable) return std::string();
    if (GoesBackToHeader(format))
        return "the " + name + " muxer must go back to its header to finish the file, which a sink without seek "
               "cannot do: choose a streamable container (matroska, mpegts, webm, nut) or give the sink a seek";
    if (IsMovFamily(format) && !MayFragment)
        return "the " + name + " muxer needs a seek to write its index, and fragment=0 forbids the fragmented "
               "form a sink without seek takes";
    return std::string();
}

std::string SinkOptionProblem(const AVFormatContext *Output) {
    if (!IsMovFamily(Output->oformat)) return std::string();
    const AVOption *faststart = av_opt_find(Output->priv_data, "faststart", "movflags", 0, 0);
    int64_t flags = 0;
    if (faststart && av_opt_get_int(Output->priv_data, "movflags", 0, &flags) >= 0 &&
        (flags & faststart->default_val.i64))
        return std::string("the ") + Output->oformat->name +
               " muxer's movflags=+faststart reads the file back to move its index, which a sink cannot give";
    return std::string();
}

int RefuseToOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) { return AVERROR(ENOSYS); }

int FragmentForSink(AVFormatContext *Output) {
    return av_opt_set(Output->priv_data, "movflags", (std::string("+") + kSinkFragmentFlags).c_str(), 0);
}

}  // namespace tormel
