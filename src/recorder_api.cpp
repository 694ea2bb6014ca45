// The recorder's C interface: a thin layer over Recorder.
#include <new>

#include "failure.h"
#include "recorder.h"

using namespace tormel;

// The handle a host holds. It owns the Recorder, so deleting the handle destroys the recorder with
// it.
struct tormel_recorder {
    std::unique_ptr<Recorder> recorder;
};

namespace {

// Stores the error and hands the code back, so that a caller can record and return a failure in
// one statement.
int Failed(int Code, const char *Message) {
    SetLastError(Code, Message);
    return Code;
}

int Failed(const Failure &F) {
    SetLastError(F.code, F.message);
    return F.code;
}

// Opens Request for the file Path, or for Sink when Path is NULL.
int OpenWith(tormel_recorder **Out, RecorderRequest &Request, const char *Path, const tormel_sink *Sink = nullptr,
             bool ToSink = false) {
    if (!Out) return Failed(TORMEL_E_ARGUMENT, "the place for the recorder is NULL");
    *Out = nullptr;
    // From here on every failure leaves the host's pointer null, so a failed open never leaves a
    // stale handle behind.
    if (ToSink && !Sink) return Failed(TORMEL_E_ARGUMENT, "the sink is NULL");
    if (ToSink && !Sink->write) return Failed(TORMEL_E_ARGUMENT, "the sink's write callback is NULL");
    // Building a std::string from a null pointer is undefined, so this must come before the path
    // is assigned.
    if (!ToSink && !Path) return Failed(TORMEL_E_ARGUMENT, "the file name is NULL");
    try {
        if (ToSink)
            Request.sink = *Sink;
        else
            Request.path = Path;
        // The handle is allocated before the recorder opens, so running out of memory for it
        // cannot strand a file already created. If Open throws, the unique_ptr frees the handle;
        // ownership passes to the host only after success.
        std::unique_ptr<tormel_recorder> r(new tormel_recorder);
        r->recorder = Recorder::Open(Request);
        *Out = r.release();
        ClearLastError();
        return TORMEL_OK;
    } catch (const Failure &f) {
        // No exception may cross into C callers, so each kind becomes a return code here.
        return Failed(f);
    } catch (const std::bad_alloc &) {
        return Failed(TORMEL_E_NOMEM, "out of memory");
    } catch (...) {
        return Failed(TORMEL_E_NOMEM, "unexpected failure");
    }
}

}  // namespace

extern "C" {

TORMEL_API int tormel_open(tormel_recorder **recorder, const char *path, int32_t width, int32_t height,
                           int32_t rate_num, int32_t rate_den, const char *options) {
    RecorderRequest request;
    request.width = width;
    request.height = height;
    // Checked here because a zero denominator in the request means that fps holds the rate. A
    // host's 25/0 would otherwise be taken as a request without a fraction.
    if (rate_num <= 0 || rate_den <= 0) {
        // OpenWith, which clears the pointer on the other paths, is not reached from here.
        if (recorder) *recorder = nullptr;
        return Failed(TORMEL_E_ARGUMENT, "the rate's numerator and denominator must be positive");
    }
    request.rate = {rate_num, rate_den};
    request.options = options;
    return OpenWith(recorder, request, path);
}

TORMEL_API int tormel_open_fps(tormel_recorder **recorder, const char *path, int32_t width, int32_t height,
                               double fps, const char *options) {
    RecorderRequest request;
    request.width = width;
    request.height = height;
    // Opening turns this into a fraction within 0.000001, so 12.5 becomes 25/2. Zero, negative and
    // non-finite values are refused there with TORMEL_E_ARGUMENT.
    request.fps = fps;
    request.options = options;
    return OpenWith(recorder, request, path);
}

TORMEL_API int tormel_open_sink(tormel_recorder **recorder, const tormel_sink *sink, int32_t width, int32_t height,
                                int32_t rate_num, int32_t rate_den, const char *options) {
    RecorderRequest request;
    request.width = width;
    request.height = height;
    if (rate_num <= 0 || rate_den <= 0) {
        if (recorder) *recorder = nullptr;
        return Failed(TORMEL_E_ARGUMENT, "the rate's numerator and denominator must be positive");
    }
    request.rate = {rate_num, rate_den};
    request.options = options;
    // The flag, not the pointer, selects the sink, so a null sink is reported as such and not as a
    // missing file name.
    return OpenWith(recorder, request, nullptr, sink, true);
}

TORMEL_API int tormel_open_sink_fps(tormel_recorder **recorder, const tormel_sink *sink, int32_t width,
                                    int32_t height, double fps, const char *options) {
    RecorderRequest request;
    request.width = width;
    request.height = height;
    request.fps = fps;
    request.options = options;
    return OpenWith(recorder, request, nullptr, sink, true);
}

TORMEL_API int tormel_write(tormel_recorder *recorder, const void *pixels, ptrdiff_t stride,
                            tormel_pixel_format format, int32_t width, int32_t height, int64_t frame) {
    if (!recorder) return Failed(TORMEL_E_ARGUMENT, "the recorder is NULL");
    try {
        recorder->recorder->WriteRows(static_cast<const uint8_t *>(pixels), stride, format, width, height, frame);
        ClearLastError();
        return TORMEL_OK;
    } catch (const Failure &f) {
        // A Failure is only reported; this path does not finish the recording, unlike the one
        // below.
        return Failed(f);
    } catch (...) {
        // Out of memory half way: end the recording with what it has.
        try {
            // A second exception is swallowed, so the host still gets the error of the write that
            // started this.
            recorder->recorder->Finish();
        } catch (...) {
        }
        return Failed(TORMEL_E_NOMEM, "out of memory");
    }
}

// Finishing does not release the handle: the host still has to call tormel_free, after a failure
// too.
TORMEL_API int tormel_finish(tormel_recorder *recorder) {
    if (!recorder) return Failed(TORMEL_E_ARGUMENT, "the recorder is NULL");
    try {
        recorder->recorder->Finish();
        ClearLastError();
        return TORMEL_OK;
    } catch (const Failure &f) {
        return Failed(f);
    } catch (...) {
        return Failed(TORMEL_E_NOMEM, "out of memory");
    }
}

// Null is accepted, since deleting a null pointer does nothing. The last error stays as it was.
TORMEL_API void tormel_free(tormel_recorder *recorder) { delete recorder; }

TORMEL_API int tormel_get_info(const tormel_recorder *recorder, tormel_info *info) {
    if (!recorder || !info) return Failed(TORMEL_E_ARGUMENT, "the recorder or the info is NULL");
    *info = recorder->recorder->info();
    ClearLastError();
    return TORMEL_OK;
}

// A null recorder gives an empty string rather than a null pointer, and no error is recorded.
TORMEL_API const char *tormel_get_notes(const tormel_recorder *recorder) {
    return recorder ? recorder->recorder->notes().c_str() : "";
}

// A successful open, write, finish or get_info clears the error, so read it before making the next
// such call.
TORMEL_API const char *tormel_last_error(void) { return LastErrorMessage(); }

TORMEL_API int tormel_last_error_code(void) { return LastErrorCode(); }

}  // extern "C"
