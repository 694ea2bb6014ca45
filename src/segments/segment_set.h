// The segments of one recording, as the join takes them: every file's
// header read and checked against the first before anything is written.
#ifndef TORMEL_SEGMENT_SET_H
#define TORMEL_SEGMENT_SET_H

#include <string>
#include <vector>

#include "segment_file.h"

namespace tormel {

class SegmentSet {
public:
    // Reads the header of every file of Paths, in order. Throws Failure:
    // TORMEL_E_ARGUMENT for no segments; TORMEL_E_IO for a file that cannot
    // be read as a segment; TORMEL_E_UNSUPPORTED for a segment whose
    // header differs from the first one's (its index, the value and both
    // texts), or whose pictures do not follow the segment before it (a
    // segment missing or out of order), naming the segment's index.
    explicit SegmentSet(const std::vector<std::string> &Paths);

    size_t count() const { return paths_.size(); }
    const std::string &path(size_t Index) const { return paths_[Index]; }
    const SegmentHeader &header(size_t Index) const { return headers_[Index]; }

    // A problem met while reading the packets (a file cut short), for the
    // join's message; empty when none.
    std::string problem;

private:
    std::vector<std::string> paths_;
    std::vector<SegmentHeader> headers_;
};

}  // namespace tormel

#endif
