/*
 * Reads the header of each listed file, then accepts the list only if the files make up one whole
 * in the given order. The constructor compares each header with the first one's through Difference
 * and checks that the segment starts where the one before it ended; the last must end at the
 * total. A failed step throws, so a finished set has at least one segment, with headers_ and
 * paths_ matching index for index.
 */
#include "segment_set.h"

#include <algorithm>

#include "failure.h"

namespace tormel {

namespace {

std::string Named(size_t Index, const std::string &Path) {
    return "segment " + std::to_string(Index) + " ('" + Path + "')";
}

// The first value in which B differs from A, in words; empty when none.
std::string Difference(const SegmentHeader &A, const SegmentHeader &B) {
    if (A.total != B.total)
        return "the whole's number of pictures: " + std::to_string(B.total) + " against " + std::to_string(A.total);
    // The longer list sets the count, so a value that only one header has at its end is still met.
    const size_t n = std::max(A.values.size(), B.values.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string key = i < A.values.size() ? A.values[i].first : B.values[i].first;
        const std::string a = A.Get(key), b = B.Get(key);
        // Order counts as well as content. A key that one side lacks or has elsewhere is reported
        // by its name alone, before the texts are compared.
        if (i >= A.values.size() || i >= B.values.size() || A.values[i].first != B.values[i].first)
            return "the header's values (" + key + ")";
        if (a == b) continue;
        // Two hex digits make a byte, so 80 digits are told as 40 bytes.
        if (key == "extradata") return "the stream headers (extradata), " + std::to_string(b.size() / 2) +
                                       " bytes against " + std::to_string(a.size() / 2);
        return key + ": '" + b + "' against '" + a + "'";
    }
    return "";
}

}  // namespace

SegmentSet::SegmentSet(const std::vector<std::string> &Paths) : paths_(Paths) {
    if (Paths.empty()) throw Failure(TORMEL_E_ARGUMENT, "no segments to join");
    for (size_t i = 0; i < Paths.size(); ++i) {
        SegmentFileReader reader;
        const std::string problem = reader.Open(Paths[i]);
        if (!problem.empty()) throw Failure(TORMEL_E_IO, Named(i, Paths[i]) + " cannot be read: " + problem);
        headers_.push_back(reader.header());
    }
    const SegmentHeader &first = headers_[0];
    for (size_t i = 0; i < headers_.size(); ++i) {
        const SegmentHeader &h = headers_[i];
        const std::string difference = Difference(first, h);
        if (!difference.empty())
            throw Failure(TORMEL_E_UNSUPPORTED,
                          Named(i, Paths[i]) + " was not made with the settings of segment 0: " + difference);
        // Ranges are half open: after [0, 100) the next segment must start at exactly 100.
        const int64_t expected = i == 0 ? 0 : headers_[i - 1].end;
        // A gap means a misplaced or a missing segment. With [0, 100), [200, 300), [100, 200),
        // segment 1 starts past 100 and segment 2 is found to start there, so the order is blamed;
        // otherwise the next check reports a missing one.
        for (size_t later = i + 1; h.first > expected && later < headers_.size(); ++later)
            if (headers_[later].first == expected)
                throw Failure(TORMEL_E_UNSUPPORTED,
                              Named(i, Paths[i]) + " starts at picture " + std::to_string(h.first) + ", but " +
                                  Named(later, Paths[later]) + " holds the pictures from " +
                                  std::to_string(expected) + " on: the segments are out of order");
        if (h.first > expected)
            throw Failure(TORMEL_E_UNSUPPORTED,
                          Named(i, Paths[i]) + " starts at picture " + std::to_string(h.first) + ", but " +
                              (i == 0 ? std::string("the whole starts at 0")
                                      : "segment " + std::to_string(i - 1) + " ends before picture " +
                                            std::to_string(expected)) +
                              ": a segment is missing");
        if (h.first < expected)
            throw Failure(TORMEL_E_UNSUPPORTED, Named(i, Paths[i]) + " starts at picture " +
                                                    std::to_string(h.first) + ", before the end of segment " +
                                                    std::to_string(i - 1) + " (picture " + std::to_string(expected) +
                                                    "): the segments are out of order or overlap");
    }
    const SegmentHeader &last = headers_.back();
    // The loop compares neighbours only: [0, 100), [100, 200) of 250 pictures pass it and fail
    // here.
    if (last.end != last.total)
        throw Failure(TORMEL_E_UNSUPPORTED, "the last segment, " + Named(headers_.size() - 1, Paths.back()) +
                                                ", ends before picture " + std::to_string(last.end) + " of " +
                                                std::to_string(last.total) + ": a segment at the end is missing");
}

}  // namespace tormel
