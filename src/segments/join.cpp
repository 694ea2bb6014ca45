/*
 * Joins segments by running a recorder whose request points at a SegmentSet. The first segment's
 * header supplies size, rate, options and container. The recorder writes to a part file, which is
 * renamed to Path after Finish; a failure on the way removes it and is thrown on.
 */
#include "join.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "failure.h"
#include "file_beside.h"
#include "recording.h"
#include "segment_set.h"

namespace tormel {

namespace {

// The extension of Path's last component with its dot ("" for none): the
// file written first keeps it, as some muxers read it.
std::string Extension(const std::string &Path) {
    const size_t slash = Path.find_last_of('/');
    const size_t dot = Path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "out.d/film" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    const std::string ext = Path.substr(dot);
    return ext.find_first_not_of(".abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
                   std::string::npos
               ? ext
               : "";
}

}  // namespace

std::string JoinSegments(const std::string &Path, const std::vector<std::string> &Segments) {
    if (Path.empty()) throw Failure(TORMEL_E_ARGUMENT, "the file name is empty");
    // Built before any file is created, so a failure here leaves nothing to remove.
    SegmentSet set(Segments);
    const SegmentHeader &first = set.header(0);
    RecorderRequest request;
    if (!ReadPair(first.Get("size"), 'x', request.width, request.height) ||
        !ReadPair(first.Get("rate"), '/', request.rate.num, request.rate.den))
        throw Failure(TORMEL_E_IO, "segment 0 ('" + Segments[0] + "') has a damaged header");
    // The container the segments were made for, whatever Path's extension.
    const std::string options = first.Get("options") + ":format=" + first.Get("container");
    // The request holds bare pointers to options and set, so both must outlive its use.
    request.options = options.c_str();
    request.join = &set;

    std::string part;
    const int fd = CreateBeside(Path, Extension(Path), part);
    if (fd < 0) throw Failure(TORMEL_E_IO, "cannot create a file beside '" + Path + "': " + std::strerror(-fd));
    // The descriptor served only to claim the name; the recorder gets the path.
    close(fd);
    request.path = part;
    std::string notes;
    try {
        std::unique_ptr<Recorder> r = Recorder::Open(request);
        try {
            r->Finish();
        } catch (const Failure &f) {
            // A problem noted in the set is reported in place of the recorder's own failure.
            if (!set.problem.empty()) throw Failure(TORMEL_E_IO, set.problem);
            throw;
        }
        notes = r->notes();
        errno = 0;
        // Both names share a directory, so the rename replaces Path in one step.
        if (std::rename(part.c_str(), Path.c_str()) != 0)
            throw Failure(TORMEL_E_IO, "cannot give the joined file the name '" + Path + "': " +
                                           std::strerror(errno ? errno : EIO));
    } catch (...) {
        // The recorder was already destroyed as the exception left the block above.
        unlink(part.c_str());
        throw;
    }
    return notes;
}

}  // namespace tormel
