// The stream and muxer settings given for players, on real output contexts
// and opened encoders (nothing is written).
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "muxer_settings.h"

extern "C" {
#include <libavformat/version.h>
}

namespace {

// One row of the table. The test puts host_max_delay into the output context just before the
// settings are applied and compares the context's max_delay with expected_max_delay afterwards.
struct Case {
    const char *muxer;
    AVCodecID codec;
    int host_max_delay;      // what the host chose; -1 is FFmpeg's "not chosen"
    int expected_max_delay;  // after the settings
};

// Printed by GoogleTest when a case fails.
void PrintTo(const Case &R, std::ostream *Os) {
    *Os << R.muxer << " with " << avcodec_get_name(R.codec) << ", host delay " << R.host_max_delay;
}

// The three mpegts rows separate "not chosen" from a choice of zero: -1 becomes
// kTransportStreamMaxDelay, while 0 and 200000 come back as they were. The other muxers must leave
// even -1 alone.
const Case kCases[] = {
    {"mpegts", AV_CODEC_ID_MPEG2VIDEO, -1, tormel::kTransportStreamMaxDelay},
    {"mpegts", AV_CODEC_ID_MPEG2VIDEO, 0, 0},  // a host's own choice stays
    {"mpegts", AV_CODEC_ID_MPEG2VIDEO, 200000, 200000},
    {"mpeg", AV_CODEC_ID_MPEG1VIDEO, -1, -1},  // the muxer's own default serves
    {"matroska", AV_CODEC_ID_MPEG4, -1, -1},
    {"flv", AV_CODEC_ID_FLV1, -1, -1},
    {"mp4", AV_CODEC_ID_MPEG4, -1, -1},
};

// Tells presence only, so a duplicate entry would go unnoticed here; CpbEntries finds those. The
// libavformat version decides whether a stream's side data is read from its codecpar or from the
// AVStream itself.
bool HasCpbProperties(const AVStream *St) {
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(60, 15, 100)
    return av_packet_side_data_get(St->codecpar->coded_side_data, St->codecpar->nb_coded_side_data,
                                   AV_PKT_DATA_CPB_PROPERTIES) != nullptr;
#else
    return av_stream_get_side_data(St, AV_PKT_DATA_CPB_PROPERTIES, nullptr) != nullptr;
#endif
}

int CpbEntries(const AVStream *St) {
    int n = 0;
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(60, 15, 100)
    for (int i = 0; i < St->codecpar->nb_coded_side_data; ++i)
        n += St->codecpar->coded_side_data[i].type == AV_PKT_DATA_CPB_PROPERTIES;
#else
    for (int i = 0; i < St->nb_side_data; ++i) n += St->side_data[i].type == AV_PKT_DATA_CPB_PROPERTIES;
#endif
    return n;
}

class MuxerSettings : public ::testing::TestWithParam<Case> {
protected:
    // Runs after a failed ASSERT or a skip too, when enc_ may still be null; both calls accept
    // null. Freeing the format context also frees its stream, so the test never frees st.
    void TearDown() override {
        avcodec_free_context(&enc_);
        avformat_free_context(fmt_);
    }
    AVFormatContext *fmt_ = nullptr;
    AVCodecContext *enc_ = nullptr;
};

TEST_P(MuxerSettings, RateSideDataAndDelay) {
    const Case &c = GetParam();
    SCOPED_TRACE(std::string(c.muxer) + " max_delay " + std::to_string(c.host_max_delay));
    ASSERT_GE(avformat_alloc_output_context2(&fmt_, nullptr, c.muxer, nullptr), 0);
    const AVCodec *codec = avcodec_find_encoder(c.codec);
    if (!codec) GTEST_SKIP() << "no encoder " << avcodec_get_name(c.codec);
    AVStream *st = avformat_new_stream(fmt_, nullptr);
    ASSERT_NE(st, nullptr);
    enc_ = avcodec_alloc_context3(codec);
    ASSERT_NE(enc_, nullptr);
    enc_->width = 64;
    enc_->height = 48;
    enc_->pix_fmt = AV_PIX_FMT_YUV420P;
    enc_->framerate = AVRational{30000, 1001};
    // The inverse of the frame rate, so one tick lasts one frame, 1001/30000 s.
    enc_->time_base = AVRational{1001, 30000};
    enc_->bit_rate = 400000;
    ASSERT_GE(avcodec_open2(enc_, codec, nullptr), 0);
    // Must follow avcodec_open2, since opening settles values that the stream's parameters copy.
    ASSERT_GE(avcodec_parameters_from_context(st->codecpar, enc_), 0);
    fmt_->max_delay = c.host_max_delay;

    ASSERT_EQ(tormel::PrepareStreamForPlayers(fmt_, st, enc_), 0);
    // av_cmp_q compares values, so an unreduced 60000/2002 would pass too; a rate left at 0/0
    // gives nonzero and fails.
    EXPECT_EQ(av_cmp_q(st->avg_frame_rate, AVRational{30000, 1001}), 0);
    EXPECT_EQ(av_cmp_q(st->r_frame_rate, AVRational{30000, 1001}), 0);
    EXPECT_EQ(fmt_->max_delay, c.expected_max_delay);
    // The MPEG video encoders state their buffer; the stream carries it once,
    // also when the settings are applied twice.
    bool encoder_has_cpb = false;
    for (int i = 0; i < enc_->nb_coded_side_data; ++i)
        encoder_has_cpb |= enc_->coded_side_data[i].type == AV_PKT_DATA_CPB_PROPERTIES;
    // Without this check, an MPEG encoder with no such entry would let the comparisons below pass
    // as false with false and 0 with 0.
    if (c.codec == AV_CODEC_ID_MPEG1VIDEO || c.codec == AV_CODEC_ID_MPEG2VIDEO) {
        ASSERT_TRUE(encoder_has_cpb);
    }
    EXPECT_EQ(HasCpbProperties(st), encoder_has_cpb);
    ASSERT_EQ(tormel::PrepareStreamForPlayers(fmt_, st, enc_), 0);
    EXPECT_EQ(CpbEntries(st), encoder_has_cpb ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Muxers, MuxerSettings, ::testing::ValuesIn(kCases));

}  // namespace
