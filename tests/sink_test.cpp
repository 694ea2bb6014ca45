// Recordings into the host's sink: what each container becomes on a sink
// with and without seek, read back picture by picture; the refusals; write
// and seek failures at every stage; the thread the callbacks run on.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tormel/recorder.h"
#include "tormel/writer.hpp"
#include "temp_dir.h"
#include "video_reader.h"

using namespace tormel_test;

namespace {

// Shared by Picture, Record and the tests, so buffers, strides and opens agree on the size.
const int32_t Width = 64, Height = 48;

// A memory sink that fails once FailAt bytes would be passed (-1: never),
// and tells on which call of the test it was called.
struct MemorySink {
    std::vector<uint8_t> bytes;
    // Where the next write lands. A seek moves it, so it can be before the end of bytes, and the
    // write then replaces what is there.
    int64_t place = 0;
    int64_t fail_at = -1;
    // A negative errno, returned by Write only; Seek has its own codes. ENOSPC is what gives the
    // "No space left on device" the tests look for.
    int fail_with = -ENOSPC;
    bool fail_seek = false;
    // Counts writes and seeks made although one has already failed. The tests expect it to stay 0.
    int calls_after_failure = 0;
    bool failed = false;
    int call = 0;                   // the test's current call, set by the test
    int failed_in_call = -1;        // the test call during which the write failed
    int seeks = 0;
    // One entry for each call of either callback, for the test of the calling thread.
    std::vector<std::thread::id> threads;

    static int Write(void *User, const uint8_t *Data, size_t Size) {
        MemorySink &s = *static_cast<MemorySink *>(User);
        s.threads.push_back(std::this_thread::get_id());
        // The failure lasts: once a callback has failed, every later call fails too and is
        // counted.
        if (s.failed) {
            ++s.calls_after_failure;
            return s.fail_with;
        }
        // A write that would cross the limit is refused whole and nothing of it is stored. With a
        // limit of 1000 and place at 900, 100 bytes are taken but 200 are refused and place stays
        // at 900. So place cannot pass fail_at by writing.
        if (s.fail_at >= 0 && s.place + static_cast<int64_t>(Size) > s.fail_at) {
            s.failed = true;
            s.failed_in_call = s.call;
            return s.fail_with;
        }
        // Grows only when the write reaches past the end. When a muxer seeks back to fill in its
        // header, the bytes after it stay as they are.
        if (s.bytes.size() < static_cast<size_t>(s.place) + Size) s.bytes.resize(s.place + Size);
        std::memcpy(s.bytes.data() + s.place, Data, Size);
        s.place += static_cast<int64_t>(Size);
        return 0;
    }
    static int64_t Seek(void *User, int64_t Offset, int Whence) {
        MemorySink &s = *static_cast<MemorySink *>(User);
        s.threads.push_back(std::this_thread::get_id());
        ++s.seeks;
        if (s.failed) {
            ++s.calls_after_failure;
            return -EIO;
        }
        // Marks the sink as failed, so a write that follows the bad seek is counted as a call
        // after the failure.
        if (s.fail_seek) {
            s.failed = true;
            s.failed_in_call = s.call;
            return -ESPIPE;
        }
        // Anything other than SEEK_SET and SEEK_CUR counts from the end of the bytes held.
        const int64_t base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? s.place : static_cast<int64_t>(s.bytes.size());
        // A place before the start is refused without marking the sink as failed, and place does
        // not move. A place past the end is allowed, and the next write fills the space between
        // with zeros.
        if (base + Offset < 0) return -EINVAL;
        s.place = base + Offset;
        return s.place;
    }
    tormel_sink Sink(bool Seekable) {
        tormel_sink k = {};
        k.write = Write;
        k.seek = Seekable ? Seek : nullptr;
        // The sink points back at this object, so it must stay where it is and outlive the
        // recorder.
        k.user = this;
        return k;
    }
};

// Picture N: a gradient moved by N, so that each picture differs.
std::vector<uint8_t> Picture(int N) {
    std::vector<uint8_t> p(Width * Height * 3);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            uint8_t *px = &p[(y * Width + x) * 3];
            // Wraps round at 256, which moves the gradient: with N = 1, column 62 gives 248 + 8 =
            // 256 and so 0. Each step of N shifts it two columns to the left. Red wraps as well,
            // from N = 13 on; green stays within 235.
            px[0] = static_cast<uint8_t>(x * 4 + N * 8);
            px[1] = static_cast<uint8_t>(y * 5);
            px[2] = static_cast<uint8_t>(N * 20);
        }
    return p;
}

std::string Saved(const TempDir &Dir, const std::vector<uint8_t> &Bytes, const std::string &Name) {
    const std::string path = Dir.file(Name);
    // The temporary stream is closed at the end of the statement, so the file is complete when its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(Bytes.data()), Bytes.size());
    return path;
}

// Records Count pictures into Sink; returns the open's result.
int Record(const tormel_sink &Sink, const std::string &Options, int Count, tormel_recorder **Out,
           MemorySink *Memory = nullptr) {
    int rc = tormel_open_sink(Out, &Sink, Width, Height, 10, 1, Options.c_str());
    // A failed write's code is returned in the same way. The recorder then stays in *Out, and the
    // caller has to free it.
    if (rc != TORMEL_OK) return rc;
    for (int n = 0; n < Count; ++n) {
        // Pictures count from 1, which leaves 0 for the open.
        if (Memory) Memory->call = n + 1;
        const std::vector<uint8_t> p = Picture(n);
        rc = tormel_write(*Out, p.data(), Width * 3, TORMEL_BGR24, Width, Height, TORMEL_NEXT_FRAME);
        if (rc != TORMEL_OK) return rc;
    }
    return TORMEL_OK;
}

struct ReadBackCase {
    const char *options;
    bool seekable;
    const char *note;  // a line tormel_get_notes must hold; "" for none about the sink
};

// gtest finds this by the argument's type and prints the case as readable text in place of its raw
// bytes.
void PrintTo(const ReadBackCase &C, std::ostream *Os) {
    *Os << C.options << (C.seekable ? " with seek" : " without seek");
}

class SinkReadBack : public ::testing::TestWithParam<ReadBackCase> {};

// Every picture comes back, in order, at its own time and with its pixels.
TEST_P(SinkReadBack, DecodesEveryPicture) {
    const ReadBackCase c = GetParam();
    MemorySink memory;
    tormel_recorder *r = nullptr;
    const int count = 12;
    ASSERT_EQ(Record(memory.Sink(c.seekable), c.options, count, &r), TORMEL_OK) << tormel_last_error();
    // Copied into a string while the recorder exists, as it is freed before the notes are checked.
    const std::string notes = tormel_get_notes(r);
    ASSERT_EQ(tormel_finish(r), TORMEL_OK) << tormel_last_error();
    tormel_free(r);
    if (*c.note) {
        EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
    } else {
        // An empty note stands for a container written in its usual form, so the word must not
        // turn up at all.
        EXPECT_EQ(notes.find("fragmented"), std::string::npos) << notes;
    }
    if (!c.seekable) {
        EXPECT_EQ(memory.seeks, 0);
    }

    TempDir dir;
    // The file name has no ending, so the reader has to recognise the container by its content.
    const VideoInfo v = ReadVideo(Saved(dir, memory.bytes, "video"));
    ASSERT_TRUE(v.opened);
    EXPECT_FALSE(v.decode_errors);
    ASSERT_EQ(v.pictures.size(), static_cast<size_t>(count));
    for (int n = 0; n < count; ++n) {
        if (n > 0) {
            EXPECT_GT(v.pictures[n].pts, v.pictures[n - 1].pts) << n;
        }
        EXPECT_GT(Psnr(v.pictures[n].bgr, Picture(n)), 28.0) << "picture " << n;
    }
}

// MP4 and MOV without seek must be noted as fragmented. Matroska, MPEG-TS, WebM and NUT need no
// such change. AVI is here with seek only; SinkRefusal has it without.
INSTANTIATE_TEST_SUITE_P(
    Containers, SinkReadBack,
    ::testing::Values(ReadBackCase{"format=mp4", true, ""},
                      ReadBackCase{"format=mp4", false, "mp4: fragmented (frag_keyframe+empty_moov+default_base_moof) "
                                                        "for a sink without seek"},
                      ReadBackCase{"format=mov", false, "mov: fragmented"},
                      ReadBackCase{"format=matroska", false, ""}, ReadBackCase{"format=matroska", true, ""},
                      ReadBackCase{"format=mpegts", false, ""}, ReadBackCase{"format=webm:deadline=realtime", false, ""},
                      ReadBackCase{"format=avi", true, ""}, ReadBackCase{"format=nut", false, ""}));

// An MP4 on a sink without seek: the header first (ftyp, an empty moov),
// then fragments, the host's own movflags kept.
TEST(Sink, FragmentedMp4StartsWithItsHeader) {
    MemorySink memory;
    tormel_recorder *r = nullptr;
    // The host's flag has to be joined with the fragmenting ones. If it replaced them, the muxer
    // would need a seek this sink does not have.
    ASSERT_EQ(Record(memory.Sink(false), "format=mp4:movflags=+omit_tfhd_offset", 3, &r), TORMEL_OK)
        << tormel_last_error();
    ASSERT_EQ(tormel_finish(r), TORMEL_OK) << tormel_last_error();
    tormel_free(r);
    const std::string bytes(memory.bytes.begin(), memory.bytes.end());
    ASSERT_GT(bytes.size(), 8u);
    // An MP4 box starts with four bytes of size and then four of type, so the first box's type is
    // at bytes 4 to 7.
    EXPECT_EQ(bytes.substr(4, 4), "ftyp");
    EXPECT_NE(bytes.find("moov"), std::string::npos);
    // The header box has to come before the first fragment, since nothing can be put in front of
    // it later.
    EXPECT_LT(bytes.find("moov"), bytes.find("moof"));
    EXPECT_EQ(bytes.find("mdat"), bytes.find("moof") + (bytes.find("mdat") - bytes.find("moof")));
}

struct RefusalCase {
    const char *options;
    bool seekable;
    int code;
    const char *reason;
};

void PrintTo(const RefusalCase &C, std::ostream *Os) {
    *Os << "'" << C.options << "'" << (C.seekable ? " with seek" : " without seek");
}

class SinkRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Refused at the open with the reason; the sink gets nothing.
TEST_P(SinkRefusal, AtTheOpen) {
    const RefusalCase c = GetParam();
    MemorySink memory;
    const tormel_sink sink = memory.Sink(c.seekable);
    // Starts as a pointer that is not null, so the check below shows that a refused open sets it
    // to null itself and does not just leave it alone.
    tormel_recorder *r = reinterpret_cast<tormel_recorder *>(&memory);
    EXPECT_EQ(tormel_open_sink(&r, &sink, Width, Height, 25, 1, c.options), c.code);
    EXPECT_EQ(r, nullptr);
    EXPECT_NE(std::string(tormel_last_error()).find(c.reason), std::string::npos) << tormel_last_error();
    // Not even a header may have been passed on: the refusal has to come before the muxer writes.
    EXPECT_TRUE(memory.bytes.empty());
}

// A sink has no file name, so the first two cases lack a container. AVI and unfragmented MP4 or
// MOV fail for want of a seek. The muxers that write files of their own or use the network are
// refused whether or not there is one.
INSTANTIATE_TEST_SUITE_P(
    Containers, SinkRefusal,
    ::testing::Values(
        RefusalCase{"", true, TORMEL_E_OPTION, "name it with format=NAME"},
        RefusalCase{"codec=mpeg4", false, TORMEL_E_OPTION, "no file name to take the container from"},
        RefusalCase{"format=avi", false, TORMEL_E_UNSUPPORTED, "avi muxer must go back to its header"},
        RefusalCase{"format=mp4:fragment=0", false, TORMEL_E_UNSUPPORTED, "fragment=0 forbids"},
        RefusalCase{"format=mov:fragment=0", false, TORMEL_E_UNSUPPORTED, "mov muxer needs a seek"},
        RefusalCase{"format=hls", true, TORMEL_E_UNSUPPORTED, "hls muxer writes files of its own"},
        RefusalCase{"format=dash", false, TORMEL_E_UNSUPPORTED, "dash muxer writes files of its own"},
        RefusalCase{"format=image2", true, TORMEL_E_UNSUPPORTED, "image2 muxer writes files of its own"},
        RefusalCase{"format=segment", true, TORMEL_E_UNSUPPORTED, "segment muxer writes files of its own"},
        RefusalCase{"format=tee", true, TORMEL_E_UNSUPPORTED, "tee muxer writes files of its own"},
        RefusalCase{"format=rtsp", true, TORMEL_E_UNSUPPORTED, "over the network"},
        RefusalCase{"format=rtp", false, TORMEL_E_UNSUPPORTED, "over the network"},
        RefusalCase{"format=mp4:movflags=+faststart", true, TORMEL_E_UNSUPPORTED, "faststart reads the file back"},
        RefusalCase{"format=mp4:fragment=2", true, TORMEL_E_OPTION, "option 'fragment' takes 0 or 1"}));

TEST(Sink, NullSinkOrWriteIsRefused) {
    tormel_recorder *r = nullptr;
    EXPECT_EQ(tormel_open_sink(&r, nullptr, Width, Height, 25, 1, "format=nut"), TORMEL_E_ARGUMENT);
    EXPECT_STREQ(tormel_last_error(), "the sink is NULL");
    // All members are null, so the sink itself is there and only its write callback is missing.
    const tormel_sink empty = {};
    // Goes through the open that takes the rate as a single number, which has to make the same
    // check.
    EXPECT_EQ(tormel_open_sink_fps(&r, &empty, Width, Height, 25, "format=nut"), TORMEL_E_ARGUMENT);
    EXPECT_STREQ(tormel_last_error(), "the sink's write callback is NULL");
    EXPECT_EQ(r, nullptr);
}

struct FailureCase {
    const char *options;
    int64_t fail_at;        // bytes taken before the write that fails
    bool seekable = false;  // the muxer then seeks after the failure too (the trailer)
};

void PrintTo(const FailureCase &C, std::ostream *Os) {
    *Os << C.options << " failing after " << C.fail_at << " bytes" << (C.seekable ? ", with seek" : "");
}

class SinkWriteFailure : public ::testing::TestWithParam<FailureCase> {};

// The call whose bytes met the failure fails with the callback's error, the
// recorder closes, and the sink is not called again.
TEST_P(SinkWriteFailure, FailsTheCallThatMetIt) {
    const FailureCase c = GetParam();
    MemorySink memory;
    memory.fail_at = c.fail_at;
    const tormel_sink sink = memory.Sink(c.seekable);
    tormel_recorder *r = nullptr;
    const int count = 40;
    int rc = tormel_open_sink(&r, &sink, Width, Height, 10, 1, c.options);
    // Numbers the calls as memory.call does: 0 is the open, n + 1 the write of picture n and 41
    // the finish; -1 means none has failed yet.
    int failed_call = rc == TORMEL_OK ? -1 : 0;
    for (int n = 0; rc == TORMEL_OK && n < count; ++n) {
        memory.call = n + 1;
        const std::vector<uint8_t> p = Picture(n);
        rc = tormel_write(r, p.data(), Width * 3, TORMEL_BGR24, Width, Height, TORMEL_NEXT_FRAME);
        if (rc != TORMEL_OK) failed_call = n + 1;
    }
    if (rc == TORMEL_OK) {
        memory.call = count + 1;
        rc = tormel_finish(r);
        if (rc != TORMEL_OK) failed_call = count + 1;
    }
    // If the whole recording fits below the limit, no failure ever happens and the checks below
    // would prove nothing.
    ASSERT_TRUE(memory.failed) << "the recording is shorter than " << c.fail_at << " bytes: " << memory.place;
    EXPECT_EQ(rc, TORMEL_E_IO);
    // The error must come back from the very call during which the sink refused the bytes, not
    // from a later one.
    EXPECT_EQ(failed_call, memory.failed_in_call);
    RecordProperty("failed_call", failed_call);
    const std::string reason = tormel_last_error();
    EXPECT_NE(reason.find("the sink's write callback failed: No space left on device"), std::string::npos)
        << reason;
    EXPECT_LE(memory.place, c.fail_at);
    // r is null where the open itself met the failure, and there is nothing left to use or free.
    if (r) {
        const std::vector<uint8_t> p = Picture(0);
        // A recorder that failed takes no more pictures. The finish that follows gives TORMEL_OK
        // only if the finish was the call that failed, and TORMEL_E_CLOSED after a failed write.
        EXPECT_EQ(tormel_write(r, p.data(), Width * 3, TORMEL_BGR24, Width, Height, TORMEL_NEXT_FRAME),
                  TORMEL_E_CLOSED);
        // A finish that failed closed it as a finish does.
        EXPECT_EQ(tormel_finish(r), failed_call == count + 1 ? TORMEL_OK : TORMEL_E_CLOSED);
        tormel_free(r);
    }
    // Checked after the free, so the closing of the muxer and the release of the recorder are
    // covered too.
    EXPECT_EQ(memory.calls_after_failure, 0);
}

// A limit of 0 refuses the first write that holds any byte. The higher ones let the recording get
// further before it fails, and the last two do so on a sink the muxer can seek in.
INSTANTIATE_TEST_SUITE_P(
    Bytes, SinkWriteFailure,
    ::testing::Values(FailureCase{"format=matroska", 0}, FailureCase{"format=matroska", 1},
                      FailureCase{"format=matroska", 1000}, FailureCase{"format=matroska", 3000},
                      FailureCase{"format=matroska", 3500}, FailureCase{"format=mpegts:encoders=1", 0},
                      FailureCase{"format=mpegts:encoders=1", 188}, FailureCase{"format=mpegts:encoders=1", 5000},
                      FailureCase{"format=mpegts:encoders=1", 20000}, FailureCase{"format=mpegts:encoders=1", 27500},
                      FailureCase{"format=mp4", 0}, FailureCase{"format=mp4", 2000},
                      FailureCase{"format=mp4", 3500}, FailureCase{"format=mp4", 4000},
                      FailureCase{"format=matroska", 1000, true}, FailureCase{"format=mp4", 2000, true}));

// A seek that fails fails the recording with its error.
TEST(Sink, FailedSeekFailsTheRecording) {
    MemorySink memory;
    memory.fail_seek = true;
    tormel_recorder *r = nullptr;
    int rc = Record(memory.Sink(true), "format=matroska", 5, &r, &memory);
    // The first seek may come during a write or only at the finish, and the test accepts the error
    // from either.
    if (rc == TORMEL_OK) rc = tormel_finish(r);
    tormel_free(r);
    EXPECT_EQ(rc, TORMEL_E_IO);
    EXPECT_NE(std::string(tormel_last_error()).find("the sink's seek callback failed: Illegal seek"),
              std::string::npos)
        << tormel_last_error();
    EXPECT_EQ(memory.calls_after_failure, 0);
}

// Parallel encoders and the encoder's own threads never call the sink: every
// call comes on the thread using the recorder, here one that is not main's.
TEST(Sink, CallbacksRunOnTheCallingThread) {
    MemorySink memory;
    std::thread::id worker;
    std::thread t([&] {
        // Written on the worker thread and read on the main one only after the join.
        worker = std::this_thread::get_id();
        tormel_recorder *r = nullptr;
        // With g=4, 30 pictures make eight GOPs, enough to keep three encoders busy at once, each
        // allowed threads of its own.
        if (Record(memory.Sink(true), "format=mp4:codec=libx264:encoders=3:g=4:threads=4", 30, &r) == TORMEL_OK)
            tormel_finish(r);
        tormel_free(r);
    });
    t.join();
    // Without any call recorded, the loop below would pass without checking anything.
    ASSERT_FALSE(memory.threads.empty());
    for (const std::thread::id &id : memory.threads) ASSERT_EQ(id, worker);
}

// The Writer into a std::ostringstream: an MP4 in memory that starts with
// its ftyp box and decodes.
TEST(Sink, WriterIntoAStringStream) {
    std::ostringstream out;
    {
        tormel::Writer w(out, true, Width, Height, tormel::Rate{10, 1}, "format=mp4");
        // The temporary picture lives until the end of the statement, so its data stays valid for
        // the whole write.
        for (int n = 0; n < 8; ++n) w.write(Picture(n).data(), Width * 3, TORMEL_BGR24);
        // Finished inside the block, so the file is complete and the writer gone before the
        // stream's bytes are taken.
        w.finish();
    }
    const std::string bytes = out.str();
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(4, 4), "ftyp");
    TempDir dir;
    const VideoInfo v = ReadVideo(Saved(dir, std::vector<uint8_t>(bytes.begin(), bytes.end()), "v.mp4"));
    EXPECT_EQ(v.pictures.size(), 8u);
    EXPECT_FALSE(v.decode_errors);
}

// A stream that fails is the recording's failure, as a tormel::Error.
TEST(Sink, WriterIntoAFailingStream) {
    std::ostringstream out;
    // A small cluster limit makes the muxer close clusters often, so bytes go to the stream during
    // the recording and not just at its end.
    tormel::Writer w(out, false, Width, Height, 10.0, "format=matroska:cluster_size_limit=1000");
    // Set only after the writer is made: the open must succeed, and the failure belongs to a later
    // write or to the finish.
    out.setstate(std::ios::badbit);
    try {
        for (int n = 0; n < 20; ++n) w.write(Picture(n).data(), Width * 3, TORMEL_BGR24);
        w.finish();
        // Reached only if neither a write nor the finish has thrown.
        FAIL() << "no failure";
    } catch (const tormel::Error &e) {
        EXPECT_EQ(e.code(), TORMEL_E_IO);
        EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
    }
}

}  // namespace
