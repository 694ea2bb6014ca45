// The five FF exports: a thin layer over one Recorder kept for the process,
// serialised, and closed to calls from inside the host's own operations.
#include <pthread.h>

#include <cxxabi.h>
#include <mutex>

#include "failure.h"
#include "process_recording.h"
#include "text.h"
#include "tormel/version.h"

namespace tormel {

namespace {

// The process's recording. Its destructor runs when the process exits
// normally or the library is unloaded, and finishes a recording still open,
// so the file is complete and no worker thread outlives the code.
struct ProcessState {
    std::mutex lock;
    std::unique_ptr<Recorder> recorder;
    // In a child of fork(): the recording inherited from the parent, kept
    // (never finished nor freed here: the file and threads are the parent's).
    Recorder *inherited = nullptr;
};

ProcessState &State() {
    static ProcessState state;
    return state;
}

// Set on a thread while it runs one of the exports: a call from inside the
// host's operations (which run within FFAddFrame) is refused.
thread_local bool t_inside = false;
thread_local bool t_holds_for_fork = false;

// fork() while another thread records: the child would inherit the lock
// held and a recording whose worker threads do not exist there. The fork
// waits for the call in progress; the child drops the inherited recording
// (leaving the parent's file alone) and can open a new one.
void BeforeFork() {
    if (t_inside) return;  // a fork from inside a host operation: the lock is ours already
    State().lock.lock();
    t_holds_for_fork = true;
}
void AfterForkInParent() {
    if (!t_holds_for_fork) return;
    t_holds_for_fork = false;
    State().lock.unlock();
}
void AfterForkInChild() {
    ProcessState &s = State();
    s.inherited = s.recorder.release();
    if (t_holds_for_fork) {
        t_holds_for_fork = false;
        s.lock.unlock();
    }
}

struct ForkHandlers {
    ForkHandlers() { pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); }
} g_fork_handlers;

// One call at a time, and none from inside another.
class Serialised {
public:
    Serialised() : entered_(!t_inside) {
        if (!entered_) return;
        State().lock.lock();
        t_inside = true;
    }
    ~Serialised() {
        if (!entered_) return;
        t_inside = false;
        State().lock.unlock();
    }
    Serialised(const Serialised &) = delete;
    Serialised &operator=(const Serialised &) = delete;
    // False for a call made from inside another one.
    bool entered() const { return entered_; }

private:
    bool entered_;
};

const char InsideCall[] = "called from inside another call of the library (a host operation during FFAddFrame)";

}  // namespace

Recorder *ProcessRecorder() { return State().recorder.get(); }

bool RecordingOpen() { return State().recorder && State().recorder->open(); }

bool wFileName(const char16_t *FileName, int32_t FrameHeight, int32_t FrameWidth, double FrameRate,
               bool IsCompressed) {
    RecorderRequest request;
    if (!Utf16ToUtf8(FileName, request.path)) {
        SetLastError(TORMEL_E_ARGUMENT, FileName ? "the file name is not valid UTF-16" : "the file name is NULL");
        return false;
    }
    request.width = FrameWidth;
    request.height = FrameHeight;
    request.fps = FrameRate;
    request.options = IsCompressed ? nullptr : "format=avi:codec=rawvideo";
    request.keep_failed_file = true;
    request.exports_defaults = true;
    ProcessState &s = State();
    try {
        Recorder::CheckRequest(request);  // refused arguments change nothing
    } catch (const Failure &f) {
        SetLastError(f.code, f.message);
        return false;
    }
    WriteFile();  // a recording still open is finished first
    try {
        s.recorder = Recorder::Open(request);
        ClearLastError();
        return true;
    } catch (const Failure &f) {
        SetLastError(f.code, f.message);
        return false;
    }
}

int32_t AddFrame(TBitmap *Bitmap, int32_t FrameCount) {
    ProcessState &s = State();
    if (!s.recorder) {
        SetLastError(TORMEL_E_CLOSED, "no recording is open");
        return -6;
    }
    try {
        const int ret = s.recorder->WriteHost(Bitmap, FrameCount);
        ClearLastError();
        return ret;
    } catch (const Failure &f) {
        SetLastError(f.code, f.message);
        if (!s.recorder->open()) s.recorder.reset();
        return -6;
    }
}

void WriteFile() {
    ProcessState &s = State();
    std::unique_ptr<Recorder> r = std::move(s.recorder);
    if (!r) return;
    try {
        r->Finish();
        ClearLastError();
    } catch (const Failure &f) {
        SetLastError(f.code, f.message);
    }
}

int32_t Version() { return TORMEL_INTERFACE_VERSION; }

}  // namespace tormel

using namespace tormel;

namespace {

// Anything unexpected (out of memory) ends the recording with the pictures
// kept as far as possible. A thread cancelled or exited inside a host
// operation unwinds through here: the recording is finished and the unwind
// goes on.
void EndAfterUnexpected(int Code, const char *Message) {
    SetLastError(Code, Message);
    try {
        State().recorder.reset();
    } catch (...) {
    }
}

}  // namespace

extern "C" {

TORMEL_API bool FFwFileName(const char16_t *FileName, int32_t FrameHeight, int32_t FrameWidth, double FrameRate,
                            bool IsCompressed) {
    Serialised call;
    if (!call.entered()) {
        SetLastError(TORMEL_E_CLOSED, InsideCall);
        return false;
    }
    try {
        return wFileName(FileName, FrameHeight, FrameWidth, FrameRate, IsCompressed);
    } catch (...) {
        EndAfterUnexpected(TORMEL_E_NOMEM, "out of memory");
        return false;
    }
}

TORMEL_API int32_t FFAddFrame(TBitmap *Bitmap, int32_t FrameCount) {
    Serialised call;
    if (!call.entered()) {
        SetLastError(TORMEL_E_CLOSED, InsideCall);
        return -6;
    }
    try {
        return AddFrame(Bitmap, FrameCount);
    } catch (...) {
        // A foreign exception, of no C++ type: the unwind of a thread that
        // pthread_exit or pthread_cancel ends inside a host operation. It
        // must go on (swallowing it aborts the process).
        if (!abi::__cxa_current_exception_type()) {
            EndAfterUnexpected(TORMEL_E_CLOSED, "the thread was cancelled or exited inside a host operation");
            throw;
        }
        EndAfterUnexpected(TORMEL_E_NOMEM, "out of memory");
        return -6;
    }
}

TORMEL_API void FFWriteFile(void) {
    Serialised call;
    if (!call.entered()) {
        SetLastError(TORMEL_E_CLOSED, InsideCall);
        return;
    }
    try {
        WriteFile();
    } catch (...) {
        EndAfterUnexpected(TORMEL_E_NOMEM, "out of memory");
    }
}

TORMEL_API void FFGetCodec(char16_t **CodecList) {
    try {
        GetCodec(CodecList);
    } catch (...) {
    }
}

TORMEL_API int32_t FFVersion(void) { return Version(); }

}  // extern "C"
