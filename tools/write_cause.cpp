// Free space, size limit, a vanished file.
#include "write_cause.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>

namespace tormel_cli {

namespace {

// A write that failed on a file system with less than this left is taken
// to have met the end of the space: a single compressed picture can be
// larger than what is left.
constexpr unsigned long long NearlyFull = 1024 * 1024;

std::string Bytes(unsigned long long N) {
    char text[64];
    if (N < 10000) std::snprintf(text, sizeof text, "%llu bytes", N);
    else std::snprintf(text, sizeof text, "%.1f kB", N / 1e3);
    return text;
}

}  // namespace

std::string WriteFailureCause(const std::string &Path) {
    std::string folder = std::filesystem::path(Path).parent_path().string();
    if (folder.empty()) folder = ".";
    struct stat st;
    const bool exists = stat(Path.c_str(), &st) == 0;
    if (!exists) return "the file was removed while it was written";

    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<unsigned long long>(st.st_size) + NearlyFull >= limit.rlim_cur)
        return "the file reached this process's file size limit (ulimit -f, " + Bytes(limit.rlim_cur) + ")";

    struct statvfs fs;
    if (statvfs(folder.c_str(), &fs) == 0) {
        const unsigned long long available = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
        if (available < NearlyFull)
            return "no space left on the device (the file system of '" + folder + "' has " + Bytes(available) +
                   " free)";
    }
    return "";
}

}  // namespace tormel_cli
