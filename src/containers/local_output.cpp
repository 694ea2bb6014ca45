#include "local_output.h"

#include <cstring>
#include <initializer_list>

#include "ffmpeg_ptr.h"
#include "status_text.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
}

namespace tormel {

namespace {

bool NameIn(const AVOutputFormat *Format, std::initializer_list<const char *> Names) {
    for (const char *name : Names)
        if (std::strcmp(Format->name, name) == 0) return true;
    return false;
}

// Muxers made to send: RTP packets (into a file they would still be a
// stream for a socket), SAP announcements and RTSP sessions.
bool Sends(const AVOutputFormat *Format) { return NameIn(Format, {"rtp", "rtp_mpegts", "sap", "rtsp"}); }

// The muxers without a file of their own that write every file they make
// through the output's opener.
bool WritesFilesThroughOpener(const AVOutputFormat *Format) {
    return NameIn(Format, {"image2", "hls", "dash", "hds", "smoothstreaming", "webm_chunk", "segment",
                           "stream_segment,ssegment", "tee", "fifo", "null"});
}

// A muxer that writes one file, through the AVIOContext the opener gives it.
bool WritesOneFile(const AVOutputFormat *Format) {
    return !(Format->flags & AVFMT_NOFILE) && !Sends(Format);
}

std::string Refusal(const AVOutputFormat *Format) {
    if (Sends(Format) || ((Format->flags & AVFMT_NOFILE) && !WritesFilesThroughOpener(Format)))
        return std::string("the ") + Format->name +
               " muxer sends the video over the network or writes no local file: only local files are written";
    return std::string();
}

// A private option of Context's muxer as text; empty when unset.
std::string MuxerOption(const AVFormatContext *Context, const char *Name) {
    uint8_t *value = nullptr;
    if (!Context->priv_data || av_opt_get(Context->priv_data, Name, 0, &value) < 0 || !value) return std::string();
    std::string text(reinterpret_cast<const char *>(value));
    av_free(value);
    return text;
}

// The muxer a nesting muxer makes for Name: the one called Chosen, else the
// one the name's extension gives. Null when there is none (the nesting
// muxer then fails on its own).
const AVOutputFormat *NestedFormat(const std::string &Chosen, const char *Name) {
    if (!Chosen.empty()) return av_guess_format(Chosen.c_str(), nullptr, nullptr);
    return av_guess_format(nullptr, Name, nullptr);
}

std::string NestedProblem(const char *Outer, const AVOutputFormat *Inner, const std::string &What) {
    if (!Inner || WritesOneFile(Inner)) return std::string();
    if (Sends(Inner) || !WritesFilesThroughOpener(Inner))
        return std::string("the ") + Outer + " muxer's " + What + " uses the " + Inner->name +
               " muxer, which sends the video over the network or writes no local file: only local files are "
               "written";
    return std::string("the ") + Outer + " muxer's " + What + " uses the " + Inner->name +
           " muxer, which writes several files: it takes only muxers that write one file";
}

// One output of the tee muxer, "[key=value:...]name", read with the same
// calls and separators as the tee muxer reads it.
std::string TeeOutputProblem(const char *Output) {
    const std::string what = std::string("output '") + Output + "'";
    DictionaryPtr options;
    const char *name = Output;
    if (Output[0] == '[') {
        const char *p = Output + 1;
        if (*p == ']') {
            name = p + 1;
        } else {
            for (;;) {
                char *key = nullptr, *value = nullptr;
                if (av_opt_get_key_value(&p, "=", ":]", 0, &key, &value) < 0)
                    return "the tee muxer's " + what + " cannot be read";
                AVDictionary *d = options.release();
                const int stored = av_dict_set(&d, key, value, AV_DICT_DONT_STRDUP_KEY | AV_DICT_DONT_STRDUP_VAL);
                options.reset(d);
                if (stored < 0) return "out of memory for the tee muxer's outputs";
                if (*p == ']') break;
                ++p;
            }
            name = p + 1;
        }
    }
    // A fifo inside the tee takes its muxer from yet another option list:
    // not taken, rather than read a third way.
    const AVDictionaryEntry *fifo = av_dict_get(options.get(), "use_fifo", nullptr, 0);
    if (fifo && std::strcmp(fifo->value, "0") != 0)
        return "the tee muxer's " + what + " asks for use_fifo, which is not taken: the tee muxer's outputs are "
               "written directly";
    // A name of another protocol is refused here rather than by the opener:
    // FFmpeg's tee muxer loses memory when one of its outputs fails to open.
    const char *protocol = avio_find_protocol_name(name);
    if (protocol && std::strcmp(protocol, "file") != 0)
        return "the tee muxer's " + what + " names '" + name +
               "', which is not a local file: only local files are written";
    const AVDictionaryEntry *f = av_dict_get(options.get(), "f", nullptr, 0);
    const AVOutputFormat *format = NestedFormat(f ? f->value : "", name);
    // The tee muxer would leave such an output out and go on with the others.
    if (!format) return "the tee muxer's " + what + " names no muxer FFmpeg has: give it one with [f=NAME]";
    return NestedProblem("tee", format, what);
}

std::string TeeProblem(const AVFormatContext *Output) {
    int64_t fifo = 0;
    if (av_opt_get_int(Output->priv_data, "use_fifo", 0, &fifo) >= 0 && fifo)
        return "the tee muxer's use_fifo is not taken: the tee muxer's outputs are written directly";
    const char *p = Output->url ? Output->url : "";
    while (*p) {
        char *output = av_get_token(&p, "|");
        if (!output) return "out of memory for the tee muxer's outputs";
        const std::string problem = TeeOutputProblem(output);
        av_free(output);
        if (!problem.empty()) return problem;
        if (*p == '|') ++p;
    }
    return std::string();
}

}  // namespace

std::string LocalUrl(const std::string &Path) {
    if (!Path.empty() && Path[0] == '/') return Path;
    return "./" + Path;
}

int OpenLocalFile(AVFormatContext *Format, AVIOContext **Pb, const char *Url, int Flags, AVDictionary **Options) {
    AVDictionary *own = nullptr;
    AVDictionary **options = Options ? Options : &own;
    int ret = av_dict_set(options, "protocol_whitelist", "file", 0);
    if (ret >= 0) ret = avio_open2(Pb, Url, Flags, &Format->interrupt_callback, options);
    av_dict_free(&own);
    if (ret < 0 && (Flags & AVIO_FLAG_WRITE) && Format->opaque) {
        OpenFailure *failure = static_cast<OpenFailure *>(Format->opaque);
        if (failure->name.empty()) {
            failure->name = Url ? Url : "";
            failure->status = ret;
        }
    }
    return ret;
}

int KeepToFiles(AVFormatContext *Output) { return av_opt_set(Output, "protocol_whitelist", "file", 0); }

bool IsProtocolOption(const std::string &Key) {
    return Key == "protocol_whitelist" || Key == "protocol_blacklist";
}

std::string NetworkProblem(const AVFormatContext *Output) {
    const AVOutputFormat *format = Output->oformat;
    const std::string refused = Refusal(format);
    if (!refused.empty()) return refused;
    const char *url = Output->url ? Output->url : "";
    if (NameIn(format, {"tee"})) return TeeProblem(Output);
    if (NameIn(format, {"fifo"}))
        return NestedProblem("fifo", NestedFormat(MuxerOption(Output, "fifo_format"), url), "output");
    if (NameIn(format, {"segment", "stream_segment,ssegment"}))
        return NestedProblem(format->name, NestedFormat(MuxerOption(Output, "segment_format"), url), "segments");
    return std::string();
}

std::string OpenFailureText(const OpenFailure &Failure, const std::string &Muxer) {
    const char *protocol = avio_find_protocol_name(Failure.name.c_str());
    if (protocol && std::strcmp(protocol, "file") != 0)
        return "the " + Muxer + " muxer asked for '" + Failure.name +
               "', which is not a local file: only local files are written";
    return "the " + Muxer + " muxer could not create '" + Failure.name + "': " + StatusText(Failure.status);
}

}  // namespace tormel
