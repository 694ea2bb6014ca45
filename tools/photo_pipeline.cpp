// The threads of the photo pipeline, the slots they fill in turn and the
// wake-up that ends a thread's wait on a FIFO.
#include "photo_pipeline.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>

#include "interrupts.h"

namespace tormel_cli {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

// SIGURG wakes a thread out of a blocking open or read (such as of a FIFO
// nobody writes to): its handler does nothing and is installed without
// SA_RESTART, so the call ends with EINTR. The signal is ignored by
// default, so nothing else changes when another process sends it.
constexpr int WakeSignal = SIGURG;

void OnWake(int) {}

void CatchWakeSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = OnWake;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(WakeSignal, &action, nullptr);
    });
}

// How often Next looks at the interrupt flag while it waits, and Stop
// wakes threads that have not ended.
constexpr auto Poll = std::chrono::milliseconds(50);

}  // namespace

int ReadingThreads(int Asked) {
    if (Asked > 0) return Asked;
    // Half the cores, at least two: the encoder's own threads take the
    // rest, and readers on every core slow the encoder more than they help.
    cpu_set_t usable;
    const int cores = sched_getaffinity(0, sizeof usable, &usable) == 0
                          ? CPU_COUNT(&usable)
                          : static_cast<int>(std::thread::hardware_concurrency());
    return std::max(2, cores / 2);
}

PhotoPipeline::PhotoPipeline(const std::vector<std::string> &Files, size_t Begin, const VideoShape &Shape,
                             const uint8_t Background[3], int Threads)
    : files_(Files), end_(Files.size()), shape_(Shape), claimed_(std::min(Begin, Files.size())),
      taken_(claimed_) {
    std::memcpy(background_, Background, 3);
    const size_t threads = static_cast<size_t>(std::max(1, Threads));
    figures_.threads = static_cast<int>(threads);
    figures_.bound = 2 * threads;
    slots_.resize(figures_.bound);
    filled_.assign(figures_.bound, false);
    ended_.assign(threads, false);
    CatchWakeSignal();
    // Started with the interrupting signals blocked, which they inherit.
    sigset_t interrupts, old;
    sigemptyset(&interrupts);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, s);
    pthread_sigmask(SIG_BLOCK, &interrupts, &old);
    try {
        for (size_t n = 0; n < threads; ++n) threads_.emplace_back(&PhotoPipeline::Work, this, n);
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_.resize(threads_.size());  // only those started will end
        }
        Stop();
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

PhotoPipeline::~PhotoPipeline() { Stop(); }

int PhotoPipeline::StopReading(void *Pipeline) {
    return Interrupted() || static_cast<PhotoPipeline *>(Pipeline)->stopping_ ? 1 : 0;
}

void PhotoPipeline::Work(size_t Number) {
    PipelineFigures mine;
    try {
        ImageReader reader;
        reader.SetBackground(background_);
        reader.StopWhen(StopReading, this);
        for (;;) {
            size_t i = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                room_.wait(lock, [&] { return stopping_ || claimed_ == end_ || claimed_ - taken_ < figures_.bound; });
                if (stopping_ || claimed_ == end_) break;
                i = claimed_++;
                figures_.peak = std::max(figures_.peak, claimed_ - taken_);
            }
            PipelinePicture p;
            try {
                ShapedRead shaped;
                p.read = reader.ReadShaped(files_[i], shape_, p.picture, shaped, p.why);
                if (p.read) {
                    p.readWidth = shaped.width;
                    p.readHeight = shaped.height;
                    p.shaping = shaped.shaping;
                }
            } catch (...) {
                p.error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slots_[i % figures_.bound] = std::move(p);
                filled_[i % figures_.bound] = true;
            }
            ready_.notify_one();
        }
        mine.read = reader.times();
    } catch (...) {
        // Out of memory for the reader itself: the others read the
        // pictures this thread would have read; Next throws it when none
        // is left.
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    figures_.read.decode += mine.read.decode;
    figures_.read.turn += mine.read.turn;
    figures_.fit += mine.read.fit;
    ended_[Number] = true;
    finished_.notify_all();
}

bool PhotoPipeline::Next(PipelinePicture &Out) {
    const Clock::time_point start = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t slot = taken_ % figures_.bound;
    while (!stopping_ && taken_ < end_ && !filled_[slot]) {
        if (Interrupted()) break;
        if (AllEnded()) {
            if (failure_) std::rethrow_exception(failure_);
            break;
        }
        ready_.wait_for(lock, Poll);
    }
    figures_.waited += SecondsSince(start);
    if (stopping_ || taken_ == end_ || !filled_[slot]) return false;
    Out = std::move(slots_[slot]);
    slots_[slot] = PipelinePicture();
    filled_[slot] = false;
    ++taken_;
    lock.unlock();
    room_.notify_all();
    if (Out.error) std::rethrow_exception(Out.error);
    return true;
}

void PhotoPipeline::Stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    room_.notify_all();
    // A thread in a blocking call sees stopping_ only once the call ends:
    // woken until every thread has ended.
    const auto allEnded = [this] { return AllEnded(); };
    while (!allEnded()) {
        for (size_t n = 0; n < threads_.size(); ++n)
            if (!ended_[n]) pthread_kill(threads_[n].native_handle(), WakeSignal);
        finished_.wait_for(lock, Poll, allEnded);
    }
    lock.unlock();
    for (std::thread &t : threads_)
        if (t.joinable()) t.join();
}

bool PhotoPipeline::AllEnded() const {
    return std::all_of(ended_.begin(), ended_.end(), [](bool E) { return E; });
}

PipelineFigures PhotoPipeline::figures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return figures_;
}

}  // namespace tormel_cli
