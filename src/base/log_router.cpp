#include "log_router.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace tormel {

namespace {

// What a marked encoder context's opaque points to.
const char Marker = 0;

thread_local int ScopeDepth = 0;

// The host's setting. Made before the router is installed and released
// after it is removed (RouterInstaller, below).
struct Sink {
    std::shared_mutex lock;  // shared while a line is handed over
    std::atomic<int> level{AV_LOG_QUIET};
    tormel_log_callback callback = nullptr;
    void *user = nullptr;
};

Sink TheSinkItself;

Sink &TheSink() { return TheSinkItself; }

// The start of a line not ended yet on this thread: FFmpeg hands a line
// over in parts (the output's description does). Plain data, so that no
// thread's exit has to call into the library (which may be unloaded).
struct PendingLine {
    char text[4096];
    size_t length;
    int level;
    int print_prefix;  // av_log_format_line2's state: 0 while inside a line
};

thread_local PendingLine Pending = {{0}, 0, 0, 1};

bool MarkedContext(const void *Object, const AVClass *Class) {
    return Class == avcodec_get_class() && static_cast<const AVCodecContext *>(Object)->opaque == &Marker;
}

bool Ours(void *Avcl) {
    if (ScopeDepth > 0) return true;
    const void *object = Avcl;
    for (int depth = 0; object && depth < 8; ++depth) {
        const AVClass *cls = *static_cast<const AVClass *const *>(object);
        if (!cls) return false;
        if (MarkedContext(object, cls)) return true;
        if (cls->version < (50 << 16 | 15 << 8 | 3) || cls->parent_log_context_offset <= 0) return false;
        object = *reinterpret_cast<void *const *>(static_cast<const uint8_t *>(object) +
                                                  cls->parent_log_context_offset);
    }
    return false;
}

void Deliver(int Level, const char *Line) {
    if (!*Line) return;
    Sink &sink = TheSink();
    std::shared_lock<std::shared_mutex> lock(sink.lock);
    if (Level > sink.level.load(std::memory_order_relaxed)) return;  // changed since
    if (sink.callback)
        sink.callback(sink.user, Level, Line);
    else
        std::fprintf(stderr, "%s\n", Line);
}

// Adds a part to this thread's line; hands over every line it ends. A line
// longer than the buffer goes in pieces.
void AddPart(PendingLine &P, int Level, const char *Part) {
    for (; *Part; ++Part) {
        if (P.length == 0) P.level = Level;
        if (*Part != '\n') P.text[P.length++] = *Part;
        if (*Part == '\n' || P.length + 1 == sizeof P.text) {
            P.text[P.length] = 0;
            Deliver(P.level, P.text);
            P.length = 0;
        }
    }
}

// FFmpeg's log callback, for every message of the process.
void Route(void *Avcl, int Level, const char *Format, va_list Arguments) {
    if (!Ours(Avcl)) {
        av_log_default_callback(Avcl, Level, Format, Arguments);
        return;
    }
    const int level = Level & 0xff;  // above: a colour
    if (level > TheSink().level.load(std::memory_order_relaxed)) return;
    PendingLine &pending = Pending;
    const int prefix = pending.print_prefix;
    va_list again;
    va_copy(again, Arguments);
    char part[1024];
    const int length = av_log_format_line2(Avcl, level, Format, Arguments, part, sizeof part, &pending.print_prefix);
    if (length >= static_cast<int>(sizeof part)) {
        // A long part: formatted again in full, with the prefix state as it was.
        std::vector<char> whole(static_cast<size_t>(length) + 1);
        int same = prefix;
        av_log_format_line2(Avcl, level, Format, again, whole.data(), static_cast<int>(whole.size()), &same);
        AddPart(pending, level, whole.data());
    } else if (length > 0) {
        AddPart(pending, level, part);
    }
    va_end(again);
}

// Installed when the library is loaded, before a host's main runs; FFmpeg's
// default again when it is unloaded, as FFmpeg outlives it.
struct RouterInstaller {
    RouterInstaller() { av_log_set_callback(Route); }
    ~RouterInstaller() { av_log_set_callback(av_log_default_callback); }
};
const RouterInstaller Installed;

}  // namespace

LogScope::LogScope(bool Ours) : ours_(Ours) {
    if (ours_) ++ScopeDepth;
}

LogScope::~LogScope() {
    if (ours_) --ScopeDepth;
}

bool InLogScope() { return ScopeDepth > 0; }

void MarkForLog(AVCodecContext *Ctx) {
    if (Ctx && ScopeDepth > 0) Ctx->opaque = const_cast<char *>(&Marker);
}

bool SetLog(int Level, tormel_log_callback Callback, void *User) {
    if (Level < AV_LOG_QUIET || Level > AV_LOG_TRACE) return false;
    Sink &sink = TheSink();
    std::unique_lock<std::shared_mutex> lock(sink.lock);
    sink.level.store(Level, std::memory_order_relaxed);
    sink.callback = Callback;
    sink.user = User;
    return true;
}

}  // namespace tormel
