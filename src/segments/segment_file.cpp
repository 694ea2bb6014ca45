/*
 * Writes and reads the packets of a segment as a flat sequence of records after a text header. The
 * writer goes from Open through Write to Finish, working on a part file that is renamed at the
 * end; a failure in between closes and removes it. The reader parses the header in Open, then
 * hands out one packet per Next until the end record. Both sides count packets, and the two counts
 * must agree for the file to be accepted as whole.
 */
#include "segment_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "file_beside.h"

namespace tormel {

namespace {

// An array without a closing zero, so sizeof gives exactly the 8 bytes written and compared.
const char kMagic[8] = {'T', 'R', 'M', 'L', 'S', 'E', 'G', '1'};
const uint32_t kMostHeader = 1u << 24;  // far above any stream's headers

// Shifting makes the bytes independent of the machine's own order: 300 in 4 bytes goes out as 2c
// 01 00 00.
void PutLittle(std::string &Out, uint64_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) Out += static_cast<char>((V >> (8 * i)) & 0xff);
}

uint64_t GetLittle(const uint8_t *In, int Bytes) {
    uint64_t v = 0;
    for (int i = 0; i < Bytes; ++i) v |= static_cast<uint64_t>(In[i]) << (8 * i);
    return v;
}

// A value on one line: '\' and newlines escaped.
std::string Escaped(const std::string &Text) {
    std::string out;
    for (char c : Text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Reverses Escaped from left to right, so a doubled backslash followed by n gives a backslash and
// an n, not a newline. A lone backslash at the end is kept.
std::string Unescaped(const std::string &Text) {
    std::string out;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\\' && i + 1 < Text.size()) {
            ++i;
            out += Text[i] == 'n' ? '\n' : Text[i];
        } else {
            out += Text[i];
        }
    }
    return out;
}

}  // namespace

bool ReadWhole(const std::string &Text, int64_t &Out) {
    if (Text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(Text.c_str(), &end, 10);
    // Overflow shows in errno and trailing text in *end, so "12a" is refused and Out stays
    // untouched.
    if (errno || *end) return false;
    Out = v;
    return true;
}

// Splits at the first Separator: "64x48" gives 64 and 48, while "64x", "0x48" and "64x48x2" fail.
// A and B are set only when both halves are good.
bool ReadPair(const std::string &Text, char Separator, int32_t &A, int32_t &B) {
    const size_t at = Text.find(Separator);
    if (at == std::string::npos) return false;
    const std::string first = Text.substr(0, at), second = Text.substr(at + 1);
    char *end = nullptr;
    const long a = std::strtol(first.c_str(), &end, 10);
    if (first.empty() || *end) return false;
    const long b = std::strtol(second.c_str(), &end, 10);
    if (second.empty() || *end || a <= 0 || b <= 0 || a > INT32_MAX || b > INT32_MAX) return false;
    A = static_cast<int32_t>(a);
    B = static_cast<int32_t>(b);
    return true;
}

std::string SegmentHeader::Get(const std::string &Key) const {
    // The first match wins when a key occurs twice.
    for (const auto &v : values)
        if (v.first == Key) return v.second;
    return "";
}

SegmentFileWriter::~SegmentFileWriter() {
    // file_ is still set only when neither Finish nor Failed has closed it, so a finished file is
    // not touched.
    if (file_) {
        std::fclose(file_);
        unlink(part_.c_str());
    }
}

int SegmentFileWriter::Failed() {
    // Taken before fclose and unlink, which may change errno. With no error set, EIO stands in, so
    // the result is still negative.
    const int status = errno ? AVERROR(errno) : AVERROR(EIO);
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!part_.empty()) unlink(part_.c_str());
    return status;
}

bool SegmentFileWriter::Put(const void *Data, size_t Size) {
    // Cleared so that Failed does not report an error left from an earlier call.
    errno = 0;
    return Size == 0 || std::fwrite(Data, 1, Size, file_) == Size;
}

int SegmentFileWriter::Open(const std::string &Path, const SegmentHeader &Header) {
    path_ = Path;
    const int fd = CreateBeside(Path, "", part_);
    if (fd < 0) return AVERROR(-fd);
    file_ = fdopen(fd, "wb");
    if (!file_) {
        close(fd);
        return Failed();
    }
    std::string text = "first=" + std::to_string(Header.first) + "\nend=" + std::to_string(Header.end) +
                       "\ntotal=" + std::to_string(Header.total) + "\n";
    for (const auto &v : Header.values) text += v.first + "=" + Escaped(v.second) + "\n";
    std::string head(kMagic, sizeof kMagic);
    // The length goes ahead of the text, so the reader knows where the packets begin.
    PutLittle(head, text.size(), 4);
    head += text;
    if (!Put(head.data(), head.size())) return Failed();
    return 0;
}

int SegmentFileWriter::Write(const AVPacket *Packet) {
    // After a failure file_ is null, so later calls fail here and cannot add to a removed file.
    if (!file_) return AVERROR(EIO);
    std::string rec(1, 'P');
    // The cast to unsigned keeps the bits: a dts of -1 is stored as eight ff bytes and read back
    // as -1.
    PutLittle(rec, static_cast<uint64_t>(Packet->pts), 8);
    PutLittle(rec, static_cast<uint64_t>(Packet->dts), 8);
    PutLittle(rec, static_cast<uint64_t>(Packet->duration), 8);
    PutLittle(rec, static_cast<uint32_t>(Packet->flags), 4);
    PutLittle(rec, static_cast<uint32_t>(Packet->size), 4);
    if (!Put(rec.data(), rec.size()) || !Put(Packet->data, static_cast<size_t>(Packet->size))) return Failed();
    std::string side;
    // The count is written even when it is 0, as Next expects it after each packet's data.
    PutLittle(side, static_cast<uint32_t>(Packet->side_data_elems), 4);
    for (int i = 0; i < Packet->side_data_elems; ++i) {
        const AVPacketSideData &s = Packet->side_data[i];
        PutLittle(side, static_cast<uint32_t>(s.type), 4);
        PutLittle(side, static_cast<uint32_t>(s.size), 4);
        side.append(reinterpret_cast<const char *>(s.data), s.size);
    }
    if (!Put(side.data(), side.size())) return Failed();
    ++packets_;
    return 0;
}

int SegmentFileWriter::Finish() {
    if (!file_) return AVERROR(EIO);
    std::string end(1, 'E');
    PutLittle(end, static_cast<uint64_t>(packets_), 8);
    if (!Put(end.data(), end.size())) return Failed();
    errno = 0;
    // fflush hands the buffered bytes to the system and fsync waits for the disk, so the final
    // name is not given to data still unwritten.
    if (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0) return Failed();
    FILE *f = file_;
    // Cleared before the close, so the destructor cannot close the same stream again.
    file_ = nullptr;
    errno = 0;
    if (std::fclose(f) != 0) {
        unlink(part_.c_str());
        return AVERROR(errno ? errno : EIO);
    }
    errno = 0;
    if (std::rename(part_.c_str(), path_.c_str()) != 0) {
        const int status = AVERROR(errno ? errno : EIO);
        unlink(part_.c_str());
        return status;
    }
    return 0;
}

SegmentFileReader::~SegmentFileReader() {
    if (file_) std::fclose(file_);
}

bool SegmentFileReader::Get(void *Data, size_t Size) { return std::fread(Data, 1, Size, file_) == Size; }

std::string SegmentFileReader::Open(const std::string &Path) {
    path_ = Path;
    errno = 0;
    file_ = std::fopen(Path.c_str(), "rb");
    if (!file_) return std::string("cannot open it: ") + std::strerror(errno ? errno : EIO);
    char magic[sizeof kMagic];
    uint8_t size[4];
    if (!Get(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        return "it is not a segment file";
    if (!Get(size, 4)) return "its header is cut short";
    const uint32_t n = static_cast<uint32_t>(GetLittle(size, 4));
    // Checked before the allocation, so a damaged length cannot ask for gigabytes.
    if (n > kMostHeader) return "its header is damaged";
    std::string text(n, '\0');
    if (!Get(&text[0], n)) return "its header is cut short";
    size_t at = 0;
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        if (nl == std::string::npos) return "its header is damaged";
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        // Only the first '=' separates, so "options=crf=20" keeps "crf=20" as its value.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return "its header is damaged";
        const std::string key = line.substr(0, eq), value = Unescaped(line.substr(eq + 1));
        bool ok = true;
        // The range goes into its own fields; other keys are kept in file order. A range key that
        // is absent leaves its field at 0.
        if (key == "first") ok = ReadWhole(value, header_.first);
        else if (key == "end") ok = ReadWhole(value, header_.end);
        else if (key == "total") ok = ReadWhole(value, header_.total);
        else header_.values.emplace_back(key, value);
        if (!ok) return "its header has a bad " + key;
    }
    return "";
}

int SegmentFileReader::Next(AVPacket *Packet, std::string *Problem) {
    // Releases the previous packet, so the caller must take what it needs before the next call.
    av_packet_unref(Packet);
    const auto cut = [&] {
        *Problem = "it is cut short: its writing did not finish";
        return -1;
    };
    char tag;
    if (!Get(&tag, 1)) return cut();
    if (tag == 'E') {
        uint8_t count[8];
        if (!Get(count, 8)) return cut();
        // packets_ counts the packets read so far, so a lost or extra record shows here.
        if (static_cast<int64_t>(GetLittle(count, 8)) != packets_) {
            *Problem = "it is damaged: its end counts another number of packets";
            return -1;
        }
        return 0;
    }
    if (tag != 'P') {
        *Problem = "it is damaged: a packet record is broken";
        return -1;
    }
    uint8_t fixed[32];
    if (!Get(fixed, sizeof fixed)) return cut();
    // The fixed part is 8 + 8 + 8 + 4 + 4 = 32 bytes, with the size at offset 28.
    const uint32_t size = static_cast<uint32_t>(GetLittle(fixed + 28, 4));
    // Leaves room in an int for the padding that av_new_packet adds.
    if (size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) {
        *Problem = "it is damaged: a packet is too large";
        return -1;
    }
    if (av_new_packet(Packet, static_cast<int>(size)) < 0) return -2;
    if (!Get(Packet->data, size)) return cut();
    // Set only after av_new_packet, which resets the packet's fields to defaults.
    Packet->pts = static_cast<int64_t>(GetLittle(fixed, 8));
    Packet->dts = static_cast<int64_t>(GetLittle(fixed + 8, 8));
    Packet->duration = static_cast<int64_t>(GetLittle(fixed + 16, 8));
    Packet->flags = static_cast<int>(GetLittle(fixed + 24, 4));
    uint8_t count[4];
    if (!Get(count, 4)) return cut();
    const uint32_t sides = static_cast<uint32_t>(GetLittle(count, 4));
    for (uint32_t i = 0; i < sides; ++i) {
        uint8_t head[8];
        if (!Get(head, 8)) return cut();
        const uint32_t n = static_cast<uint32_t>(GetLittle(head + 4, 4));
        if (n > kMostHeader) {
            *Problem = "it is damaged: a packet's side data is too large";
            return -1;
        }
        // The packet owns this buffer, so av_packet_unref frees it even when the read below fails.
        uint8_t *data = av_packet_new_side_data(Packet, static_cast<enum AVPacketSideDataType>(GetLittle(head, 4)), n);
        if (!data) return -2;
        if (n && !Get(data, n)) return cut();
    }
    ++packets_;
    return 1;
}

}  // namespace tormel
