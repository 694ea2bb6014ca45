// Reading, turning and fitting pictures on threads of their own, ahead of
// the encoder, handed over in their order.
#ifndef TORMEL_CLI_PHOTO_PIPELINE_H
#define TORMEL_CLI_PHOTO_PIPELINE_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image_reader.h"
#include "tormel/bitmap.hpp"
#include "video_shape.h"

namespace tormel_cli {

// One picture as the threads leave it.
struct PipelinePicture {
    bool read = false;   // false: not a readable image, Why says why
    std::string why;
    int32_t readWidth = 0, readHeight = 0;  // when read: its size as shown, before ShapePicture
    Shaping shaping = Shaping::Kept;  // when read: what was done to bring it to the video's size
    tormel::Bitmap picture{0, 0};     // when read and not Shaping::Failed: of the video's size
    std::exception_ptr error;         // what a thread threw (out of memory); Next throws it again
};

// What the threads did, added up over them.
struct PipelineFigures {
    int threads = 0;
    size_t bound = 0;  // pictures allowed in flight: being read, or read and not yet taken
    size_t peak = 0;   // the most that were in flight at once
    ReadTimes read;    // decoding, turning and fitting
    double fit = 0;    // seconds spent fitting (read.fit)
    double waited = 0; // seconds Next waited for a picture
};

// The threads to read with: Asked when positive, else half the cores this
// process may run on, at least two.
int ReadingThreads(int Asked);

// Threads that read Files[Begin], Files[Begin + 1], ... in turn, each with
// an ImageReader of its own, and bring each picture to the video's shape
// on the way (ImageReader::ReadShaped). Memory stays bounded: at most twice as many pictures as
// threads are in flight, and a thread that would take one more waits until
// Next has taken the oldest.
class PhotoPipeline {
public:
    // Starts Threads threads (at least one). Background is the colour under
    // transparent pixels (red, green, blue). The threads leave SIGINT,
    // SIGTERM and SIGHUP to the thread that calls this.
    PhotoPipeline(const std::vector<std::string> &Files, size_t Begin, const VideoShape &Shape,
                  const uint8_t Background[3], int Threads);
    // Stop.
    ~PhotoPipeline();
    PhotoPipeline(const PhotoPipeline &) = delete;
    PhotoPipeline &operator=(const PhotoPipeline &) = delete;

    // Moves the next picture in the order of Files into Out, waiting for it.
    // False when every picture has been taken, after Stop, or when an
    // interrupt has arrived (Interrupted()) while it waited. Throws what the
    // thread that read the picture threw.
    bool Next(PipelinePicture &Out);

    // Ends the threads and waits for them: pictures being read are
    // abandoned, a thread waiting on a FIFO or a slow file is woken.
    // Repeated calls do nothing.
    void Stop();

    // The figures so far; complete after Stop.
    PipelineFigures figures() const;

private:
    void Work(size_t Number);
    static int StopReading(void *Pipeline);
    bool AllEnded() const;  // with mutex_ held

    const std::vector<std::string> files_;
    const size_t end_;
    const VideoShape shape_;
    uint8_t background_[3];

    mutable std::mutex mutex_;
    std::condition_variable room_;      // a slot became free, or stopping
    std::condition_variable ready_;     // a picture was left in its slot
    std::condition_variable finished_;  // a thread ended
    size_t claimed_;                    // the next picture a thread takes
    size_t taken_;                      // the next picture Next hands over
    std::vector<PipelinePicture> slots_;  // picture i in slots_[i % bound]
    std::vector<bool> filled_;
    std::vector<bool> ended_;           // per thread
    std::atomic<bool> stopping_{false};  // set under mutex_; read without it by StopReading
    PipelineFigures figures_;
    std::exception_ptr failure_;        // a thread that could not start reading
    std::vector<std::thread> threads_;  // last: started once the rest is set
};

}  // namespace tormel_cli

#endif
