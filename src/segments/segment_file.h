// The file of one segment: the packets of pictures [first, end) of a larger
// recording, coded with the whole's settings, with every packet's times,
// flags and side data as the encoder gave them, and the stream's parameters
// and the whole's settings in its header, for the join to check.
//
// The layout, all numbers little-endian:
//   "TRMLSEG1"                      8 bytes
//   u32 N, then N bytes of header text: one "key=value" a line
//   packets, each: 'P', i64 pts, i64 dts, i64 duration, i32 flags,
//     u32 size, size bytes, u32 side data count, each: i32 type, u32 size,
//     size bytes
//   the end: 'E', i64 the number of packets
// A file without its end is a segment whose writing did not finish.
#ifndef TORMEL_SEGMENT_FILE_H
#define TORMEL_SEGMENT_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ffmpeg_ptr.h"

namespace tormel {

// The header: named values in a fixed order, compared by the join one by
// one. The range of pictures is kept apart, as it differs from segment to
// segment by design.
struct SegmentHeader {
    int64_t first = 0, end = 0;  // pictures [first, end) of the whole
    int64_t total = 0;           // pictures of the whole: [0, total)
    std::vector<std::pair<std::string, std::string>> values;

    // The value of Key; empty when there is none.
    std::string Get(const std::string &Key) const;
};

// The header's numbers: a whole number (ReadWhole), or two positive ones
// within 32 bits around Separator, as in "64x48" or "25/1" (ReadPair).
// False for any other text.
bool ReadWhole(const std::string &Text, int64_t &Out);
bool ReadPair(const std::string &Text, char Separator, int32_t &A, int32_t &B);

// Writes one segment file. The bytes go to a name of their own beside the
// file and take the file's name only when Finish succeeded, so a segment
// whose writing failed (or whose process was killed) is never taken for a
// complete one.
class SegmentFileWriter {
public:
    SegmentFileWriter() = default;
    ~SegmentFileWriter();  // removes an unfinished file
    SegmentFileWriter(const SegmentFileWriter &) = delete;
    SegmentFileWriter &operator=(const SegmentFileWriter &) = delete;

    // Creates the file for Path and writes the header. Returns 0 or a
    // negative AVERROR (the file's own error: ENOENT, EACCES, ENOSPC, ...).
    int Open(const std::string &Path, const SegmentHeader &Header);
    // Appends Packet. Returns 0 or a negative AVERROR.
    int Write(const AVPacket *Packet);
    // Writes the end, closes the file and gives it its name. Returns 0 or a
    // negative AVERROR; the unfinished file is removed then.
    int Finish();

    const std::string &path() const { return path_; }

private:
    bool Put(const void *Data, size_t Size);
    int Failed();

    std::string path_, part_;
    FILE *file_ = nullptr;
    int64_t packets_ = 0;
};

// Reads one segment file: the header at the open, then the packets.
class SegmentFileReader {
public:
    SegmentFileReader() = default;
    ~SegmentFileReader();
    SegmentFileReader(const SegmentFileReader &) = delete;
    SegmentFileReader &operator=(const SegmentFileReader &) = delete;

    // Opens Path and reads its header. Returns an empty text, or why the
    // file cannot be read as a segment.
    std::string Open(const std::string &Path);
    const SegmentHeader &header() const { return header_; }

    // Reads the next packet into Packet. Returns 1 for a packet, 0 at the
    // end (the end record read and its count matched), or -1 with Problem
    // set when the file is cut short or damaged, -2 when out of memory.
    int Next(AVPacket *Packet, std::string *Problem);

private:
    bool Get(void *Data, size_t Size);

    std::string path_;
    FILE *file_ = nullptr;
    SegmentHeader header_;
    int64_t packets_ = 0;
};

}  // namespace tormel

#endif
