// Samples from the host through the C interface: the calls refused with
// their reasons (the recording going on), and the length of what was
// recorded, read back by tormel_audio_length.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recorder_ptr.h"
#include "temp_dir.h"
#include "tormel/recorder.h"
#include "tormel/writer.hpp"
#include "video_reader.h"

using namespace tormel_test;

namespace {

// At one byte per grey pixel, a row is W bytes, so W also serves as the stride in the writes
// below.
const int32_t W = 32, H = 32;

// Writes Count flat grey pictures, each lasting 40 ms at the 25 per second used here. A failed
// ASSERT returns only from this helper: the calling test is marked failed but runs on.
void WritePictures(tormel_recorder *R, int Count) {
    const std::vector<uint8_t> grey(W * H, 90);
    for (int i = 0; i < Count; ++i)
        ASSERT_EQ(tormel_write(R, grey.data(), W, TORMEL_GRAY8, W, H, TORMEL_NEXT_FRAME), TORMEL_OK)
            << tormel_last_error();
}

}  // namespace

TEST(SoundTrackSamples, RefusedCallsLeaveTheRecordingGoing) {
    TempDir dir;
    const std::string path = dir.file("host.mkv");
    // Declared after dir, so it is destroyed first: the recorder is freed before the folder object
    // goes.
    RecorderPtr r;
    ASSERT_EQ(tormel_open(Into(r), path.c_str(), W, H, 25, 1, "audio_rate=48000:audio_channels=1:audio_codec=flac"),
              TORMEL_OK)
        << tormel_last_error();
    // One picture puts the recording at 40 ms, which the last row of the table measures its sound
    // against.
    WritePictures(r.get(), 1);
    // One second at 48 kHz mono, and long enough for the 11000 samples of the last row.
    const std::vector<int16_t> second(48000, 100);
    struct Row {
        const char *why;
        const void *samples;
        // Samples per channel. INT64_MAX / 2 samples of 2 channels still fit an int64_t as a count
        // of values, but not as bytes at 2 per value.
        int64_t count;
        // An int, since 7 and -1 are to be passed although they name no format.
        int format;
        int32_t rate, channels;
    } rows[] = {
        {"unknown sample format 7", second.data(), 10, 7, 48000, 1},
        {"unknown sample format -1", second.data(), 10, -1, 48000, 1},
        {"the sample rate 0 is not 1 to 768000", second.data(), 10, TORMEL_SAMPLES_S16, 0, 1},
        {"the sample rate 768001 is not 1 to 768000", second.data(), 10, TORMEL_SAMPLES_S16, 768001, 1},
        {"0 channels: 1 to 64 are taken", second.data(), 10, TORMEL_SAMPLES_S16, 48000, 0},
        {"65 channels: 1 to 64 are taken", second.data(), 10, TORMEL_SAMPLES_S16, 48000, 65},
        {"the count of samples is negative", second.data(), -1, TORMEL_SAMPLES_S16, 48000, 1},
        {"the samples are NULL", nullptr, 10, TORMEL_SAMPLES_S16, 48000, 1},
        {"is too large", second.data(), INT64_MAX / 2, TORMEL_SAMPLES_S16, 48000, 2},
        // 11 s at 1 kHz: more than 10 s ahead of the picture's 40 ms.
        {"more than 10 s ahead of the pictures", second.data(), 11000, TORMEL_SAMPLES_S16, 1000, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        tormel_sample_format format;
        // The bits are copied because converting an int outside the enum's range to the enum can
        // be undefined behaviour.
        std::memcpy(&format, &row.format, sizeof format);
        EXPECT_EQ(tormel_write_audio(r.get(), row.samples, row.count, format, row.rate, row.channels),
                  TORMEL_E_ARGUMENT);
        // Only a part of the message is compared, so a row's text may be any fragment that tells
        // its reason from the others.
        EXPECT_NE(std::string(tormel_last_error()).find(row.why), std::string::npos) << tormel_last_error();
    }
    EXPECT_EQ(tormel_write_audio(nullptr, second.data(), 10, TORMEL_SAMPLES_S16, 48000, 1), TORMEL_E_ARGUMENT);
    // Nothing was taken: one second given, two of pictures, the rest silence.
    ASSERT_EQ(tormel_write_audio(r.get(), second.data(), 48000, TORMEL_SAMPLES_S16, 48000, 1), TORMEL_OK)
        << tormel_last_error();
    // NULL is accepted when the count is 0; the table's NULL row is refused with a count of 10.
    ASSERT_EQ(tormel_write_audio(r.get(), nullptr, 0, TORMEL_SAMPLES_S16, 48000, 1), TORMEL_OK);
    // With the first picture this makes 50, which is 2 s at 25 per second.
    WritePictures(r.get(), 49);
    ASSERT_EQ(tormel_finish(r.get()), TORMEL_OK) << tormel_last_error();
    int64_t samples = 0;
    int32_t rate = 0;
    ASSERT_EQ(tormel_audio_length(path.c_str(), &samples, &rate), TORMEL_OK) << tormel_last_error();
    EXPECT_EQ(rate, 48000);
    // 2 s at 48000 Hz: the 48000 samples given and 48000 of silence.
    EXPECT_EQ(samples, 96000);
    EXPECT_EQ(ReadVideo(path, false).pictures.size(), 50u);
    // Finishing does not free the recorder, so the handle can still be passed; valid arguments now
    // get the closed code instead of the argument one.
    EXPECT_EQ(tormel_write_audio(r.get(), second.data(), 10, TORMEL_SAMPLES_S16, 48000, 1), TORMEL_E_CLOSED);
}

TEST(SoundTrackSamples, TakenOnlyFromAHostSoundTrack) {
    TempDir dir;
    const std::vector<int16_t> some(100, 0);
    RecorderPtr r;
    ASSERT_EQ(tormel_open(Into(r), dir.file("none.mkv").c_str(), W, H, 25, 1, ""), TORMEL_OK);
    // These arguments suit a 48 kHz mono track, so the refusal comes from the empty options, which
    // ask for no sound.
    EXPECT_EQ(tormel_write_audio(r.get(), some.data(), 100, TORMEL_SAMPLES_S16, 48000, 1), TORMEL_E_ARGUMENT);
    EXPECT_NE(std::string(tormel_last_error()).find("open it with audio_rate=N"), std::string::npos)
        << tormel_last_error();
}

// Rates and layouts converted: what arrives is the sound track's count of
// samples at its own rate, to the sample.
TEST(SoundTrackSamples, ConvertedToTheTracksRate) {
    TempDir dir;
    // One second of each input must give 48000 samples: 44100 is stretched by 160/147, 8000
    // multiplied by 6 and 96000 halved.
    struct Row {
        int32_t rate, channels;
        tormel_sample_format format;
    } rows[] = {{44100, 2, TORMEL_SAMPLES_F32}, {8000, 1, TORMEL_SAMPLES_S16}, {96000, 6, TORMEL_SAMPLES_F32}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rate);
        const std::string path = dir.file("converted" + std::to_string(row.rate) + ".mkv");
        RecorderPtr r;
        ASSERT_EQ(tormel_open(Into(r), path.c_str(), W, H, 25, 1,
                              "audio_rate=48000:audio_codec=flac:audio_length=audio"),
                  TORMEL_OK)
            << tormel_last_error();
        // Values over all channels, for example 96000 * 6 = 576000, while the count passed to
        // tormel_write_audio is per channel, 96000.
        const size_t values = static_cast<size_t>(row.rate) * row.channels;  // one second
        std::vector<float> f(values, 0.25f);
        std::vector<int16_t> s(values, 8000);
        // The cast gives both branches the type const void *; a float and an int16_t pointer have
        // no common type of their own.
        const void *data = row.format == TORMEL_SAMPLES_F32 ? static_cast<const void *>(f.data()) : s.data();
        ASSERT_EQ(tormel_write_audio(r.get(), data, row.rate, row.format, row.rate, row.channels), TORMEL_OK)
            << tormel_last_error();
        // Five pictures last only 0.2 s, or 9600 samples; audio_length=audio keeps the full second
        // of sound.
        WritePictures(r.get(), 5);
        ASSERT_EQ(tormel_finish(r.get()), TORMEL_OK) << tormel_last_error();
        int64_t samples = 0;
        int32_t rate = 0;
        ASSERT_EQ(tormel_audio_length(path.c_str(), &samples, &rate), TORMEL_OK) << tormel_last_error();
        EXPECT_EQ(rate, 48000);
        EXPECT_EQ(samples, 48000);
    }
}

TEST(SoundTrackLength, RefusedWithTheReason) {
    TempDir dir;
    const std::string silent = dir.file("silent.mkv");
    {
        // Not finished by hand: leaving the block frees the recorder, which finishes the file
        // before its length is asked for.
        RecorderPtr r;
        ASSERT_EQ(tormel_open(Into(r), silent.c_str(), W, H, 25, 1, ""), TORMEL_OK);
        WritePictures(r.get(), 3);
    }
    struct Row {
        std::string path, why;
    } rows[] = {{dir.file("missing.wav"), "cannot be read"}, {silent, "has no audio stream"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // A value no length or rate can have, so the checks below show that a failed call leaves
        // both outputs untouched.
        int64_t samples = -5;
        int32_t rate = -5;
        EXPECT_EQ(tormel_audio_length(row.path.c_str(), &samples, &rate), TORMEL_E_OPTION);
        EXPECT_NE(std::string(tormel_last_error()).find(row.why), std::string::npos) << tormel_last_error();
        EXPECT_EQ(samples, -5);
        EXPECT_EQ(rate, -5);
    }
    int64_t samples = 0;
    int32_t rate = 0;
    // A NULL argument gets the argument code, unlike a file that cannot be used, which gets the
    // option code above.
    EXPECT_EQ(tormel_audio_length(nullptr, &samples, &rate), TORMEL_E_ARGUMENT);
    EXPECT_EQ(tormel_audio_length(silent.c_str(), nullptr, &rate), TORMEL_E_ARGUMENT);
}

// A file's sound track, read and encoded on its own thread while the
// pictures come: cut or padded to the sample as the length says.
TEST(SoundTrackFile, CutAndPaddedToTheSample) {
    TempDir dir;
    const std::string music = dir.file("music.mkv");
    {
        RecorderPtr r;
        ASSERT_EQ(tormel_open(Into(r), music.c_str(), W, H, 25, 1,
                              "audio_rate=48000:audio_channels=2:audio_codec=flac:audio_length=audio"),
                  TORMEL_OK)
            << tormel_last_error();
        // 1.5 s at 48 kHz: 72000 samples per channel, the two channels interleaved.
        std::vector<int16_t> tone(2 * 72000);
        // A sawtooth from -1000 to 999. The subtraction is done in size_t and wraps for remainders
        // below 1000; narrowing to int16_t brings the negative value back, so i = 0 gives -1000.
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
        ASSERT_EQ(tormel_write_audio(r.get(), tone.data(), 72000, TORMEL_SAMPLES_S16, 48000, 2), TORMEL_OK);
        // A single picture of 40 ms is enough, since audio_length=audio lets the sound decide the
        // track's length.
        WritePictures(r.get(), 1);
        ASSERT_EQ(tormel_finish(r.get()), TORMEL_OK) << tormel_last_error();
    }
    struct Row {
        const char *length;
        int pictures;
        // With 25 pictures (1 s), "video" cuts the 72000 samples to 48000, and with 50 it pads
        // them to 96000. "longest" takes the greater of the two: 72000 against 48000 for 25
        // pictures, 192000 against 72000 for 100.
        int64_t samples;  // expected, of 1.5 s of music
    } rows[] = {{"video", 50, 96000}, {"video", 25, 48000}, {"audio", 25, 72000}, {"longest", 25, 72000},
                {"longest", 100, 192000}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.length) + " " + std::to_string(row.pictures));
        // Each row records to the same path; the previous recorder is finished and freed by then.
        const std::string path = dir.file("with_music.mkv");
        RecorderPtr r;
        const std::string options = "audio=" + music + ":audio_codec=flac:audio_length=" + row.length;
        ASSERT_EQ(tormel_open(Into(r), path.c_str(), W, H, 25, 1, options.c_str()), TORMEL_OK)
            << tormel_last_error();
        // The options give no rate or channels, so the note must show those of the music file, and
        // it is there before any picture is written.
        EXPECT_NE(std::string(tormel_get_notes(r.get())).find("sound track: flac at 48000 Hz, 2 channels"),
                  std::string::npos)
            << tormel_get_notes(r.get());
        WritePictures(r.get(), row.pictures);
        ASSERT_EQ(tormel_finish(r.get()), TORMEL_OK) << tormel_last_error();
        int64_t samples = 0;
        int32_t rate = 0;
        ASSERT_EQ(tormel_audio_length(path.c_str(), &samples, &rate), TORMEL_OK) << tormel_last_error();
        EXPECT_EQ(samples, row.samples);
        // The length rule touches the sound alone: no picture is added or dropped when the sound
        // is longer.
        EXPECT_EQ(ReadVideo(path, false).pictures.size(), static_cast<size_t>(row.pictures));
    }
}

// Freed while the thread runs ahead, never finished: nothing hangs or leaks.
TEST(SoundTrackFile, FreedWhileItsThreadRuns) {
    TempDir dir;
    const std::string music = dir.file("music.mkv");
    {
        RecorderPtr r;
        ASSERT_EQ(tormel_open(Into(r), music.c_str(), W, H, 25, 1,
                              "audio_rate=8000:audio_channels=1:audio_codec=flac:audio_length=audio"),
                  TORMEL_OK);
        // 9 s, kept below the limit of 10 s ahead because no picture has been written yet.
        const std::vector<int16_t> quiet(8000 * 9, 0);
        ASSERT_EQ(tormel_write_audio(r.get(), quiet.data(), 8000 * 9, TORMEL_SAMPLES_S16, 8000, 1), TORMEL_OK);
        WritePictures(r.get(), 1);
    }
    RecorderPtr r;
    ASSERT_EQ(tormel_open(Into(r), dir.file("freed.mp4").c_str(), W, H, 25, 1, ("audio=" + music).c_str()),
              TORMEL_OK)
        << tormel_last_error();
    // Three pictures are 0.12 s against 9 s of music, so most of the sound is still unused when
    // the recorder is freed.
    WritePictures(r.get(), 3);
    r.reset();  // tormel_free finishes it
    int64_t samples = 0;
    int32_t rate = 0;
    ASSERT_EQ(tormel_audio_length(dir.file("freed.mp4").c_str(), &samples, &rate), TORMEL_OK) << tormel_last_error();
    // The expected length is 3 * 8000 / 25 = 960 samples. A difference of up to 1024 is allowed,
    // still far below the 72000 samples of the whole music.
    EXPECT_LE(std::abs(samples - 3 * 8000 / 25), 1024);
}

// The Writer: samples as 16-bit and float, a refusal as an Error with the
// code, the recording going on.
TEST(SoundTrackWriter, TakesSamples) {
    TempDir dir;
    const std::string path = dir.file("writer.mkv");
    {
        tormel::Writer w(path, W, H, tormel::Rate{25, 1}, "audio_rate=16000:audio_channels=1:audio_codec=flac");
        const std::vector<uint8_t> grey(W * H, 40);
        const std::vector<int16_t> s16(8000, 300);
        const std::vector<float> f32(8000, 0.1f);
        w.write(grey.data(), W, TORMEL_GRAY8);
        // 8000 samples at the track's own 16000 Hz: the first half second.
        w.writeAudio(s16.data(), 8000, 16000, 1);
        // The count is per channel: 4000 samples of 2 channels use all 8000 floats, and become
        // 8000 samples at 16000 Hz.
        w.writeAudio(f32.data(), 4000, 8000, 2);  // half a second, mixed down
        try {
            w.writeAudio(s16.data(), 10, 0, 1);
            // Reached only when nothing was thrown; without it a missing refusal would pass
            // unnoticed.
            ADD_FAILURE() << "a rate of 0 was taken";
        } catch (const tormel::Error &e) {
            EXPECT_EQ(e.code(), TORMEL_E_ARGUMENT);
        }
        // With the first picture this makes 25, or 1 s, matching the two half seconds of sound.
        for (int i = 0; i < 24; ++i) w.write(grey.data(), W, TORMEL_GRAY8);
        w.finish();
    }
    const tormel::SoundTrackLength length = tormel::audioLength(path);
    EXPECT_EQ(length.sampleRate, 16000);
    // 8000 + 8000 samples; the refused call added none.
    EXPECT_EQ(length.samples, 16000);
}
