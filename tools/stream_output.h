// An output the command writes front to back and never reads back:
// standard output ("-"), a FIFO, a socket.
#ifndef TORMEL_CLI_STREAM_OUTPUT_H
#define TORMEL_CLI_STREAM_OUTPUT_H

#include <cstdint>
#include <string>

#include "tormel/recorder.h"

namespace tormel_cli {

// True for "-" and for a name of an existing FIFO or socket (/dev/stdout
// when standard output is a pipe).
bool IsStreamOutput(const std::string &Path);

// True for "-" (the video goes to standard output, the messages and the
// summary to standard error).
bool IsStandardOutput(const std::string &Path);

// True for "-" and for a name of what standard output is (/dev/stdout,
// /proc/self/fd/1, the FIFO it was opened on): the summary then goes to
// standard error, not into the video.
bool WritesToStandardOutput(const std::string &Path);

// What the messages call the output: "standard output" for "-", else
// 'Path'.
std::string OutputName(const std::string &Path);

// The container for a stream output: the one of Path's extension when
// FFmpeg knows one, else Matroska.
std::string StreamContainer(const std::string &Path);

// The descriptor a stream output writes to, as a tormel_sink without seek.
class StreamOutput {
public:
    StreamOutput() = default;
    ~StreamOutput();  // closes a descriptor it opened
    StreamOutput(const StreamOutput &) = delete;
    StreamOutput &operator=(const StreamOutput &) = delete;

    // Standard output for "-", else Path opened for writing (a FIFO waits
    // for its reader; a signal ends the wait). False with the reason in Why.
    bool Open(const std::string &Path, std::string &Why);

    // The sink writing to the descriptor; this object is its user data.
    tormel_sink sink();

    // Bytes the descriptor took.
    int64_t bytes() const { return bytes_; }

private:
    static int Write(void *User, const uint8_t *Data, size_t Size);

    int fd_ = -1;
    bool owned_ = false;
    int64_t bytes_ = 0;
};

}  // namespace tormel_cli

#endif
