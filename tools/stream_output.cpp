/*
 * Carries a video to standard output, a FIFO or a socket through a sink that has a write callback
 * and no seek. Open must succeed before the sink is used, because Write takes the descriptor from
 * the object the sink points to, so that object must stay at its address meanwhile.
 */
#include "stream_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "interrupts.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace tormel_cli {

bool IsStandardOutput(const std::string &Path) { return Path == "-"; }

bool IsStreamOutput(const std::string &Path) {
    if (IsStandardOutput(Path)) return true;
    struct stat st;
    return stat(Path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool WritesToStandardOutput(const std::string &Path) {
    if (IsStandardOutput(Path)) return true;
    struct stat named, out;
    // Device and inode are compared, not spelling, so another name of the same FIFO or file
    // matches too.
    return stat(Path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
           named.st_ino == out.st_ino;
}

std::string OutputName(const std::string &Path) {
    return IsStandardOutput(Path) ? std::string("standard output") : "'" + Path + "'";
}

std::string StreamContainer(const std::string &Path) {
    const AVOutputFormat *named = IsStandardOutput(Path) ? nullptr : av_guess_format(nullptr, Path.c_str(), nullptr);
    return named ? named->name : "matroska";
}

StreamOutput::~StreamOutput() {
    // Standard output is never marked owned, so it stays open here.
    if (owned_) close(fd_);
}

bool StreamOutput::Open(const std::string &Path, std::string &Why) {
    if (IsStandardOutput(Path)) {
        fd_ = STDOUT_FILENO;
        return true;
    }
    // Without O_CREAT a path that has vanished fails here instead of becoming a regular file.
    fd_ = open(Path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
        Why = std::strerror(errno);
        return false;
    }
    owned_ = true;
    return true;
}

tormel_sink StreamOutput::sink() {
    tormel_sink s = {};
    s.write = Write;
    s.user = this;
    return s;
}

int StreamOutput::Write(void *User, const uint8_t *Data, size_t Size) {
    StreamOutput *self = static_cast<StreamOutput *>(User);
    while (Size > 0) {
        const ssize_t n = write(self->fd_, Data, Size);
        if (n < 0) {
            // A signal the command stops for ends a write that waits for a
            // slow reader; another one does not.
            if (errno == EINTR && !Interrupted()) continue;
            return -errno;
        }
        // A write may be partial: if 6 of 10 bytes are taken, the loop goes on with the other 4,
        // and bytes_ keeps the 6 even if the next write fails.
        Data += n;
        Size -= static_cast<size_t>(n);
        self->bytes_ += n;
    }
    return 0;
}

}  // namespace tormel_cli
