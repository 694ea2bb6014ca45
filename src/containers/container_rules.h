// What the containers need beyond FFmpeg's defaults, so that every picture
// the library accepts ends up in the file at its own time.
//
// Still-image names (.jpg/.jpeg, .png, .bmp, .tif/.tiff) write one picture
// file with the encoder the extension names (JPEG in full-range YUV, PNG,
// BMP, TIFF); each accepted picture replaces the previous one, so the
// finished file holds the last picture. .mjpg/.mjpeg writes every picture,
// one JPEG after the other, with no times (players assume 25/s).
#ifndef TORMEL_CONTAINER_RULES_H
#define TORMEL_CONTAINER_RULES_H

#include <cstdint>
#include <vector>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tormel {

// The video encoder for the container of Format: the one its file name's
// extension names where the container holds several (the image muxer), else
// the container's default. AV_CODEC_ID_NONE when the container has none.
enum AVCodecID ContainerVideoCodec(const AVFormatContext *Format);

// Adjusts the settings of Encoder (not yet opened) to what the container of
// Format and the encoder itself need. Call after the rate and the default
// pixel format are set, before the host's own options (which may override
// these) and the colour tags, which follow the pixel format.
void ApplyEncoderRules(const AVFormatContext *Format, AVCodecContext *Encoder);

// Adds to *MuxerOptions (the caller's; it frees them) the muxer options the
// container of Format needs, for avformat_write_header. Returns false when
// an option could not be stored (out of memory).
bool AddMuxerOptions(const AVFormatContext *Format, AVDictionary **MuxerOptions);

// After avformat_write_header: empty when the container can give every
// frame number (any 32-bit value, spaced as the host numbered them) a time
// of its own, else a sentence telling the user why not and what to change.
// EncoderTimeBase is one picture.
std::string TimingProblem(const AVFormatContext *Format, const AVStream *Stream, AVRational EncoderTimeBase);

// How many of the latest accepted pictures' times PictureTimeProblem needs.
constexpr size_t kPictureTimesKept = 20;

// Before a picture is sent: empty when the container of Format can store
// the time Time (encoder units, as sent to Encoder, which is open) after the
// accepted pictures' times Earlier (oldest first; every one while fewer than
// kPictureTimesKept, else the latest kPictureTimesKept), else a sentence
// telling the user why not and what to change. Stream is the video, after
// avformat_write_header. The first picture always fits.
std::string PictureTimeProblem(const AVFormatContext *Format, const AVStream *Stream, const AVCodecContext *Encoder,
                               const std::vector<int64_t> &Earlier, int64_t Time);

// VC2 codes each picture in the bits the bit rate leaves it (bit rate over
// rate) and refuses every picture that does not fit, which its open does
// not tell: one black picture is tried with a copy of Configured's settings
// (configured, not opened). The reason when it does not fit, in words a user
// can act on; empty when it fits, and for every other encoder.
std::string PictureBudgetProblem(const AVCodecContext *Configured);

// The amount to take from every frame number of a recording whose first
// number is FirstNumber: that number itself when it is negative and the
// container of Format cannot show pictures before time 0 (MP4, MOV, Ogg:
// they would hide or garble them), else 0. Spacing is kept either way.
int64_t FrameNumberShift(const AVFormatContext *Format, int64_t FirstNumber);

}  // namespace tormel

#endif
