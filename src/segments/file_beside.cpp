/*
 * Makes a new file under a name built from the process id and a counter, trying up to 100 names.
 */
#include "file_beside.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tormel {

int CreateBeside(const std::string &Path, const std::string &Suffix, std::string &Out) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = Path + ".part-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + Suffix;
        // O_EXCL makes the open fail on an existing name, so another's file is not reused.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            Out = name;
            return fd;
        }
        // Only a taken name is worth another try, with the counter moved on.
        if (errno != EEXIST) return -errno;
    }
    return -EEXIST;
}

}  // namespace tormel
