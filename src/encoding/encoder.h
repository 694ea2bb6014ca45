// The encoder a recording feeds: one libavcodec encoder, or several working
// on runs of pictures at once, behind the send-and-receive calls of
// libavcodec.
#ifndef TORMEL_ENCODER_H
#define TORMEL_ENCODER_H

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tormel {

class Encoder {
public:
    virtual ~Encoder() = default;

    // As avcodec_send_frame: Frame is borrowed (a reference is taken where
    // it is kept); null starts the drain.
    virtual int Send(const AVFrame *Frame) = 0;

    // As avcodec_receive_packet: AVERROR(EAGAIN) when more input is needed,
    // AVERROR_EOF after the drain. Packets come in decoding order with
    // increasing DTS, time stamps in Context()->time_base.
    virtual int Receive(AVPacket *Packet) = 0;

    // The opened encoder's settings (size, pixel format, time base,
    // extradata), for the stream's parameters and for callers.
    virtual const AVCodecContext *Context() const = 0;

    // How many libavcodec encoders work at once (1 for a single one).
    virtual int Count() const = 0;

    // What changed in the way of encoding while recording, for the notes
    // ("one encoder from picture 36 on: ..."); empty when nothing did.
    virtual std::string Change() const { return std::string(); }
};

// Owns one opened encoder context.
class SingleEncoder final : public Encoder {
public:
    explicit SingleEncoder(AVCodecContext *Opened) : ctx_(Opened) {}
    ~SingleEncoder() override { avcodec_free_context(&ctx_); }
    SingleEncoder(const SingleEncoder &) = delete;
    SingleEncoder &operator=(const SingleEncoder &) = delete;

    int Send(const AVFrame *Frame) override { return avcodec_send_frame(ctx_, Frame); }
    int Receive(AVPacket *Packet) override { return avcodec_receive_packet(ctx_, Packet); }
    const AVCodecContext *Context() const override { return ctx_; }
    int Count() const override { return 1; }

private:
    AVCodecContext *ctx_;
};

}  // namespace tormel

#endif
