#include "encoder_copy.h"

#include <mutex>

extern "C" {
#include <libavutil/opt.h>
}

namespace tormel {

CodecContextPtr CopyEncoderSettings(const AVCodecContext *From) {
    if (!From || !From->codec) return nullptr;
    CodecContextPtr to(avcodec_alloc_context3(From->codec));
    if (!to) return nullptr;
    // Everything reachable as an option, the encoder's own ones included...
    if (av_opt_copy(to.get(), From) < 0) return nullptr;
    // (an encoder without a class of options, such as libtheora, has
    // private data that is no options object)
    if (From->codec->priv_class && From->priv_data && to->priv_data &&
        av_opt_copy(to->priv_data, From->priv_data) < 0)
        return nullptr;
    // ...and the fields that are not options, or not in every version.
    to->codec_id = From->codec_id;
    to->width = From->width;
    to->height = From->height;
    to->pix_fmt = From->pix_fmt;
    to->time_base = From->time_base;
    to->framerate = From->framerate;
    to->sample_aspect_ratio = From->sample_aspect_ratio;
    to->colorspace = From->colorspace;
    to->color_range = From->color_range;
    to->color_primaries = From->color_primaries;
    to->color_trc = From->color_trc;
    to->chroma_sample_location = From->chroma_sample_location;
    to->bit_rate = From->bit_rate;
    to->gop_size = From->gop_size;
    to->max_b_frames = From->max_b_frames;
    to->mb_decision = From->mb_decision;
    to->flags = From->flags;
    to->flags2 = From->flags2;
    to->thread_count = From->thread_count;
    to->thread_type = From->thread_type;
    to->opaque = From->opaque;  // the log's mark (MarkForLog)
    return to;
}

CodecContextPtr OpenEncoderCopy(const AVCodecContext *From, const AVDictionary *Options, int Threads, int *Status,
                                AVDictionary **Leftover) {
    *Status = AVERROR(ENOMEM);
    CodecContextPtr ctx = CopyEncoderSettings(From);
    if (!ctx) return nullptr;
    if (Threads > 0) ctx->thread_count = Threads;
    AVDictionary *options = nullptr;
    if (Options && av_dict_copy(&options, Options, 0) < 0) {
        av_dict_free(&options);
        return nullptr;
    }
    {
        // One opening at a time: encoders such as x264 fill tables shared by
        // all their instances when one opens.
        static std::mutex opening;
        std::lock_guard<std::mutex> lock(opening);
        *Status = avcodec_open2(ctx.get(), From->codec, &options);
    }
    if (*Status >= 0 && Leftover) {
        *Leftover = options;
        options = nullptr;
    }
    av_dict_free(&options);
    if (*Status < 0) return nullptr;
    return ctx;
}

}  // namespace tormel
