// Only local files: the names a recording writes under, the one opener every
// file of a recording goes through, and the muxers that are refused because
// they would send the pictures over the network.
//
// libavformat reaches the network two ways. A muxer that writes through its
// AVIOContext opens it with the output context's opener (io_open), which is
// kept to the file protocol here. A muxer that needs no file (AVFMT_NOFILE:
// SAP, RTSP) opens its own connections, guarded only by a protocol
// whitelist, and the muxers that nest others (tee, fifo, segment) do not
// pass that whitelist on. So the output's whitelist is "file", the user's
// options may not change it, and a muxer of the second kind is refused
// unless it is one of those known to write files, with every muxer it nests
// one that writes a single file.
#ifndef TORMEL_LOCAL_OUTPUT_H
#define TORMEL_LOCAL_OUTPUT_H

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace tormel {

// The name under which libavformat opens the UTF-8 path Path as a local
// file: an absolute path as it is, any other path after "./". Either way no
// protocol prefix is taken from the name ("pipe:1" is the file "./pipe:1"),
// and what a muxer derives from the name (segment names, playlist entries)
// stays as the host wrote it.
std::string LocalUrl(const std::string &Path);

// The first file a recording's muxer could not create, kept by the
// recording and reached from its output context's opaque pointer (which the
// tee, fifo and segment muxers copy to the contexts they nest). A muxer that
// meets a refused opening does not always fail (HLS goes on and lists a
// segment it never wrote; tee has onfail=ignore), so the recording asks.
struct OpenFailure {
    std::string name;  // as the muxer asked for it; empty: none failed
    int status = 0;    // the negative AVERROR of the opening
};

// Opens Url for Format as libavformat's default does, but through the file
// protocol only: the output context's opener (AVFormatContext.io_open), for
// the file itself and every file a muxer opens (segments, playlists, the
// outputs of the tee muxer). Options as for avio_open2. When an opening for
// writing fails and Format->opaque is set, it is an OpenFailure that
// records the first such failure. Returns 0, or a negative AVERROR
// (AVERROR(EINVAL) for a name of another protocol).
int OpenLocalFile(AVFormatContext *Format, AVIOContext **Pb, const char *Url, int Flags, AVDictionary **Options);

// Makes Output's own protocol whitelist "file", which the muxers that open
// connections themselves honour. Call after the host's options are applied.
// Returns 0 or a negative AVERROR (out of memory).
int KeepToFiles(AVFormatContext *Output);

// True for an option key that would change which protocols an output may
// use (protocol_whitelist, protocol_blacklist); such a key is refused.
bool IsProtocolOption(const std::string &Key);

// Empty when Output's muxer, with its options as set and the muxers it
// nests (tee outputs from the name, fifo_format, segment_format), writes
// local files only; else the reason it is refused, naming the muxer.
// Call after the host's options are applied, before the header.
std::string NetworkProblem(const AVFormatContext *Output);

// The sentence for a failure recorded in an OpenFailure, naming Muxer.
std::string OpenFailureText(const OpenFailure &Failure, const std::string &Muxer);

}  // namespace tormel

#endif
