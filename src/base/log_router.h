// Which of FFmpeg's messages are about the recordings of the recorder
// interface, and where they go: those to the host's log setting
// (tormel_set_log), every other one to FFmpeg's default output, as the
// host's av_log_set_level and av_log_set_flags say.
//
// A message is the library's when it comes from a thread inside a LogScope
// (a call of the recorder interface, or a worker thread started inside
// one), or is about an encoder context marked with MarkForLog, or about an
// object whose log parent (AVClass parent_log_context_offset), or its
// parent's, is one. Encoders' own threads (x264's, libavcodec's) log about
// their context, which is how theirs are told apart. The router is
// installed as FFmpeg's log callback when the library is loaded.
#ifndef TORMEL_LOG_ROUTER_H
#define TORMEL_LOG_ROUTER_H

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "tormel/recorder.h"

namespace tormel {

// While one lives, the messages of this thread are the library's. Nests.
class LogScope {
public:
    // Ours false makes a scope that changes nothing: a worker thread hands
    // on what InLogScope said where it was started.
    explicit LogScope(bool Ours = true);
    ~LogScope();
    LogScope(const LogScope &) = delete;
    LogScope &operator=(const LogScope &) = delete;

private:
    bool ours_;
};

// True when this thread is inside a LogScope.
bool InLogScope();

// Inside a LogScope: marks Ctx (an encoder context of a recording) so that
// its messages are the library's from whichever thread they come, through
// its opaque pointer, which nothing else of the library uses; copies of it
// keep the mark (CopyEncoderSettings copies opaque, libavcodec's frame
// threads copy the whole context). Outside one: does nothing.
void MarkForLog(AVCodecContext *Ctx);

// Sets where the library's messages go (see tormel_set_log). Returns false,
// changing nothing, for a level out of range.
bool SetLog(int Level, tormel_log_callback Callback, void *User);

}  // namespace tormel

#endif
