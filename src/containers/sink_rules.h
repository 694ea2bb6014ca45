// Which containers a sink (tormel_sink) takes: it receives one stream of
// bytes, and one without seek receives them front to back only.
#ifndef TORMEL_SINK_RULES_H
#define TORMEL_SINK_RULES_H

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace tormel {

// The movflags that make an MP4 or MOV file one a sink without seek can
// take: a fragment from every key picture, the header first, and each
// fragment's data found from its own start.
inline constexpr const char *kSinkFragmentFlags = "frag_keyframe+empty_moov+default_base_moof";

// True for the muxers of the MP4 and MOV family (mp4, mov, ismv, 3gp, f4v,
// ...): those that finish with an index unless fragmented.
bool IsMovFamily(const AVOutputFormat *Format);

// Empty when a sink, Seekable or not, can take the container of Output
// (allocated, before the host's options); else the reason it is refused,
// naming the container:
//  - a muxer that writes files of its own (several, or none): the reason
//    of NetworkProblem where it has one, else that a sink takes one stream;
//  - without seek, a muxer that goes back to its header at the end (avi,
//    gxf, wtv);
//  - without seek, the MP4 and MOV family when MayFragment is false.
std::string SinkProblem(const AVFormatContext *Output, bool Seekable, bool MayFragment);

// Empty when the options set on Output's muxer suit a sink; else why not:
// movflags=+faststart moves the index by reading the file back, which a
// sink cannot give.
std::string SinkOptionProblem(const AVFormatContext *Output);

// The output context's opener (AVFormatContext.io_open) for a recording to
// a sink: every opening is refused (AVERROR(ENOSYS)), the sink being the
// only output.
int RefuseToOpen(AVFormatContext *Format, AVIOContext **Pb, const char *Url, int Flags, AVDictionary **Options);

// Adds kSinkFragmentFlags to the movflags of Output's muxer (one of
// IsMovFamily), after the host's options. Returns 0 or a negative AVERROR.
int FragmentForSink(AVFormatContext *Output);

}  // namespace tormel

#endif
