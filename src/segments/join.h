// The join: segments made for one recording, muxed in order into its file
// without coding anything again.
#ifndef TORMEL_JOIN_H
#define TORMEL_JOIN_H

#include <string>
#include <vector>

namespace tormel {

// Writes the file Path (UTF-8, a local file) from the segment files
// Segments, in order: the container, tags and muxer settings of the
// recording they were made for (their header's), every packet as recorded,
// the times of one continuous recording. Every segment's header is checked
// against the first before anything is written (see SegmentSet). The bytes
// go to a file of their own beside Path that takes Path's name only when
// the whole file was written and finished, so a failed join leaves no file
// at Path that could be taken for the recording (an earlier file at Path
// stays as it was). Throws Failure: those of SegmentSet, TORMEL_E_IO for a
// segment that cannot be read to its end (cut short) or a file that cannot
// be written (a full disk), and those of a recording's open and finish.
// Returns what the recording's notes say.
std::string JoinSegments(const std::string &Path, const std::vector<std::string> &Segments);

}  // namespace tormel

#endif
