// The recorder's C interface: a thin layer over Recorder. Each call runs in
// a LogScope: what FFmpeg says meanwhile is about this interface's
// recordings and goes where tormel_set_log says.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "failure.h"
#include "join.h"
#include "log_router.h"
#include "recording.h"
#include "sound_track_length.h"

using namespace tormel;

struct tormel_recorder {
    std::unique_ptr<Recorder> recorder;
};

namespace {

int Failed(int Code, const char *Message) {
    SetLastError(Code, Message);
    return Code;
}

int Failed(const Failure &F) {
    SetLastError(F.code, F.message);
    return F.code;
}

// Runs Call, a step of a recorder that throws its failures, and gives its
// result: TORMEL_OK with the thread's last error cleared, or the code and
// message of the Failure thrown. Anything else thrown is taken for a lack
// of memory (TORMEL_E_NOMEM); OnOther runs first then, and must not throw.
template <class Call, class Other>
int Guarded(Call &&Run, Other &&OnOther) {
    const LogScope scope;  // what FFmpeg logs meanwhile is this recording's
    try {
        Run();
        ClearLastError();
        return TORMEL_OK;
    } catch (const Failure &f) {
        return Failed(f);
    } catch (const std::bad_alloc &) {
        OnOther();
        return Failed(TORMEL_E_NOMEM, "out of memory");
    } catch (...) {
        OnOther();
        return Failed(TORMEL_E_NOMEM, "unexpected failure");
    }
}

template <class Call>
int Guarded(Call &&Run) {
    return Guarded(Run, [] {});
}

// Opens Request for the file Path, or for Sink when ToSink.
int OpenWith(tormel_recorder **Out, RecorderRequest &Request, const char *Path, const tormel_sink *Sink = nullptr,
             bool ToSink = false) {
    if (!Out) return Failed(TORMEL_E_ARGUMENT, "the place for the recorder is NULL");
    *Out = nullptr;
    if (ToSink && !Sink) return Failed(TORMEL_E_ARGUMENT, "the sink is NULL");
    if (ToSink && !Sink->write) return Failed(TORMEL_E_ARGUMENT, "the sink's write callback is NULL");
    if (!ToSink && !Path) return Failed(TORMEL_E_ARGUMENT, "the file name is NULL");
    return Guarded([&] {
        if (ToSink)
            Request.sink = *Sink;
        else
            Request.path = Path;
        std::unique_ptr<tormel_recorder> r(new tormel_recorder);
        r->recorder = Recorder::Open(Request);
        *Out = r.release();
    });
}

// The request of an open at the exact rate Num/Den. False, with the
// failure left and *Out cleared, when the rate is not positive.
bool ExactRequest(tormel_recorder **Out, int32_t Width, int32_t Height, int32_t Num, int32_t Den,
                  const char *Options, RecorderRequest &Request) {
    if (Num <= 0 || Den <= 0) {
        if (Out) *Out = nullptr;
        Failed(TORMEL_E_ARGUMENT, "the rate's numerator and denominator must be positive");
        return false;
    }
    Request.width = Width;
    Request.height = Height;
    Request.rate = {Num, Den};
    Request.options = Options;
    return true;
}

// The request of an open at a rate given as a number.
RecorderRequest FpsRequest(int32_t Width, int32_t Height, double Fps, const char *Options) {
    RecorderRequest request;
    request.width = Width;
    request.height = Height;
    request.fps = Fps;
    request.options = Options;
    return request;
}

}  // namespace

extern "C" {

TORMEL_API int tormel_open(tormel_recorder **recorder, const char *path, int32_t width, int32_t height,
                           int32_t rate_num, int32_t rate_den, const char *options) {
    RecorderRequest request;
    if (!ExactRequest(recorder, width, height, rate_num, rate_den, options, request)) return TORMEL_E_ARGUMENT;
    return OpenWith(recorder, request, path);
}

TORMEL_API int tormel_open_fps(tormel_recorder **recorder, const char *path, int32_t width, int32_t height,
                               double fps, const char *options) {
    RecorderRequest request = FpsRequest(width, height, fps, options);
    return OpenWith(recorder, request, path);
}

TORMEL_API int tormel_open_sink(tormel_recorder **recorder, const tormel_sink *sink, int32_t width, int32_t height,
                                int32_t rate_num, int32_t rate_den, const char *options) {
    RecorderRequest request;
    if (!ExactRequest(recorder, width, height, rate_num, rate_den, options, request)) return TORMEL_E_ARGUMENT;
    return OpenWith(recorder, request, nullptr, sink, true);
}

TORMEL_API int tormel_open_sink_fps(tormel_recorder **recorder, const tormel_sink *sink, int32_t width,
                                    int32_t height, double fps, const char *options) {
    RecorderRequest request = FpsRequest(width, height, fps, options);
    return OpenWith(recorder, request, nullptr, sink, true);
}

TORMEL_API int tormel_open_segment(tormel_recorder **recorder, const char *segment_path, const char *name,
                                   int32_t width, int32_t height, int32_t rate_num, int32_t rate_den,
                                   int64_t first, int64_t end, int64_t total, const char *options) {
    RecorderRequest request;
    if (!ExactRequest(recorder, width, height, rate_num, rate_den, options, request)) return TORMEL_E_ARGUMENT;
    if (!segment_path) {
        if (recorder) *recorder = nullptr;
        return Failed(TORMEL_E_ARGUMENT, "the segment's file name is NULL");
    }
    SegmentTarget target;
    target.path = segment_path;
    target.first = first;
    target.end = end;
    target.total = total;
    request.segment = &target;
    return OpenWith(recorder, request, name);
}

TORMEL_API int tormel_join(const char *path, const char *const *segments, size_t count) {
    if (!path || !segments) return Failed(TORMEL_E_ARGUMENT, "the file name or the segments are NULL");
    return Guarded([&] {
        std::vector<std::string> paths;
        for (size_t i = 0; i < count; ++i) {
            if (!segments[i]) throw Failure(TORMEL_E_ARGUMENT, "segment " + std::to_string(i) + "'s name is NULL");
            paths.emplace_back(segments[i]);
        }
        JoinSegments(path, paths);
    });
}

TORMEL_API int tormel_write(tormel_recorder *recorder, const void *pixels, ptrdiff_t stride,
                            tormel_pixel_format format, int32_t width, int32_t height, int64_t frame) {
    if (!recorder) return Failed(TORMEL_E_ARGUMENT, "the recorder is NULL");
    Recorder &r = *recorder->recorder;
    // The host's value as it came, read as the int it is: a value outside
    // the enumeration is refused by WriteRows, never loaded as one.
    static_assert(sizeof(tormel_pixel_format) == sizeof(int), "an enumeration is an int");
    int layout;
    std::memcpy(&layout, &format, sizeof layout);
    return Guarded([&] { r.WriteRows(static_cast<const uint8_t *>(pixels), stride, layout, width, height, frame); },
                   [&] {
                       // Out of memory half way: end the recording with what it has.
                       try {
                           r.Finish();
                       } catch (...) {
                       }
                   });
}

TORMEL_API int tormel_write_audio(tormel_recorder *recorder, const void *samples, int64_t count,
                                  tormel_sample_format format, int32_t rate, int32_t channels) {
    if (!recorder) return Failed(TORMEL_E_ARGUMENT, "the recorder is NULL");
    Recorder &r = *recorder->recorder;
    // Read as the int it is, as tormel_write reads its layout.
    int layout;
    std::memcpy(&layout, &format, sizeof layout);
    return Guarded([&] { r.WriteAudio(samples, count, layout, rate, channels); },
                   [&] {
                       try {
                           r.Finish();
                       } catch (...) {
                       }
                   });
}

TORMEL_API int tormel_finish(tormel_recorder *recorder) {
    if (!recorder) return Failed(TORMEL_E_ARGUMENT, "the recorder is NULL");
    return Guarded([&] { recorder->recorder->Finish(); });
}

TORMEL_API void tormel_free(tormel_recorder *recorder) {
    const LogScope scope;
    delete recorder;
}

TORMEL_API int tormel_get_info(const tormel_recorder *recorder, tormel_info *info) {
    if (!recorder || !info) return Failed(TORMEL_E_ARGUMENT, "the recorder or the info is NULL");
    *info = recorder->recorder->info();
    ClearLastError();
    return TORMEL_OK;
}

TORMEL_API const char *tormel_get_notes(const tormel_recorder *recorder) {
    return recorder ? recorder->recorder->notes().c_str() : "";
}

TORMEL_API int tormel_check_options(const char *path, const char *options) {
    if (!path) return Failed(TORMEL_E_ARGUMENT, "the file name is NULL");
    return Guarded([&] { Recorder::CheckOptions(path, options); });
}

TORMEL_API int tormel_audio_length(const char *path, int64_t *samples, int32_t *rate) {
    if (!path || !samples || !rate) return Failed(TORMEL_E_ARGUMENT, "the file name or a result is NULL");
    return Guarded([&] {
        const SoundTrackLength length = MeasureSoundTrack(path);
        *samples = length.samples;
        *rate = length.rate;
    });
}

TORMEL_API const char *tormel_last_error(void) { return LastErrorMessage(); }

TORMEL_API int tormel_last_error_code(void) { return LastErrorCode(); }

TORMEL_API int tormel_set_log(int level, tormel_log_callback callback, void *user) {
    if (!SetLog(level, callback, user)) {
        const std::string why = "the log level " + std::to_string(level) + " is not one of TORMEL_LOG_...";
        return Failed(TORMEL_E_ARGUMENT, why.c_str());
    }
    ClearLastError();
    return TORMEL_OK;
}

}  // extern "C"
