// A vanished file, the size limit.
#include "write_cause.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>

namespace tormel_cli {

namespace {

// A write that failed this close to the size limit is taken to have met
// it: a single compressed picture can be larger than what is left.
constexpr unsigned long long NearLimit = 1024 * 1024;

std::string Bytes(unsigned long long N) {
    char text[64];
    if (N < 10000) std::snprintf(text, sizeof text, "%llu bytes", N);
    else std::snprintf(text, sizeof text, "%.1f kB", N / 1e3);
    return text;
}

}  // namespace

std::string WriteFailureCause(const std::string &Path) {
    struct stat st;
    if (stat(Path.c_str(), &st) != 0) return "the file was removed while it was written";
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<unsigned long long>(st.st_size) + NearLimit >= limit.rlim_cur)
        return "the file reached this process's file size limit (ulimit -f, " + Bytes(limit.rlim_cur) + ")";
    return "";
}

}  // namespace tormel_cli
