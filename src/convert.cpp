// Converting a picture in bands of rows on several threads.
#include "convert.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace tormel {

namespace {

// Rows of source above and below a band that its converter sees. Vertical
// chroma filtering reaches 4 rows at most for these formats.
const int BandMargin = 8;
// Bands and margins start on multiples of this: whole chroma rows, and the
// same rows of libswscale's 8-row dither pattern as in the whole picture.
const int BandAlign = 8;
// Fewer rows than this per band and the margins cost more than the threads gain.
const int MinBandRows = 64;
const int MaxBands = 16;

// Formats whose band conversion is proved identical to the whole-picture
// one (the band tests); others are converted whole.
bool ConvertsInBands(enum AVPixelFormat Format) {
    switch (Format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_NV12:
        case AV_PIX_FMT_GRAY8:
            return true;
        default:
            return false;
    }
}

struct Band {
    int first = 0, rows = 0;  // the band: output rows first .. first + rows - 1
    int from = 0, count = 0;  // the rows its converter sees, margins included
    SwsContext *sws = nullptr;
    AVFrame *out = nullptr;   // count rows in the encoder's format
    bool ok = true;
};

}  // namespace

struct BandConverter {
    int width = 0, height = 0;
    enum AVPixelFormat format = AV_PIX_FMT_NONE;
    std::vector<Band> bands;
    std::vector<std::thread> workers;  // worker i converts band i + 1

    std::mutex lock;
    std::condition_variable start, done;
    uint64_t picture = 0;  // counts the pictures handed out
    int pending = 0;       // worker bands not yet converted
    bool quit = false;

    // The picture being converted, set before picture is counted up.
    const uint8_t *top = nullptr;
    ptrdiff_t stride = 0;
    AVFrame *padded = nullptr;
    AVFrame *dst = nullptr;
};

namespace {

bool ConvertBand(BandConverter &C, Band &B) {
    const uint8_t *src = C.top + B.from * C.stride;
    ptrdiff_t stride = C.stride;
    if (B.from + B.count == C.height && C.top != C.padded->data[0]) {
        const size_t rowBytes = static_cast<size_t>(C.width) * 3;
        for (int y = B.from; y < C.height; ++y)
            std::memcpy(C.padded->data[0] + static_cast<ptrdiff_t>(y) * C.padded->linesize[0], C.top + y * C.stride,
                        rowBytes);
        src = C.padded->data[0] + static_cast<ptrdiff_t>(B.from) * C.padded->linesize[0];
        stride = C.padded->linesize[0];
    }
    const uint8_t *const srcPlanes[4] = {src, nullptr, nullptr, nullptr};
    const int srcStrides[4] = {static_cast<int>(stride), 0, 0, 0};
    if (sws_scale(B.sws, srcPlanes, srcStrides, 0, B.count, B.out->data, B.out->linesize) != B.count) return false;

    // Keep the band's own rows.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(C.format);
    for (int p = 0; p < av_pix_fmt_count_planes(C.format); ++p) {
        const int shift = p == 1 || p == 2 ? desc->log2_chroma_h : 0;
        const int bytes = av_image_get_linesize(C.format, C.width, p);
        const int first = B.first >> shift, skip = (B.first - B.from) >> shift;
        const int rows = ((B.first + B.rows + (1 << shift) - 1) >> shift) - first;  // rounded up in the last band
        av_image_copy_plane(C.dst->data[p] + static_cast<ptrdiff_t>(first) * C.dst->linesize[p], C.dst->linesize[p],
                            B.out->data[p] + static_cast<ptrdiff_t>(skip) * B.out->linesize[p], B.out->linesize[p],
                            bytes, rows);
    }
    return true;
}

// A band's converter and output rows; each band makes its own, so that the
// workers make theirs at the same time. Failure leaves them null.
void Prepare(const BandConverter &C, Band &B) {
    B.sws = sws_getContext(C.width, B.count, AV_PIX_FMT_BGR24, C.width, B.count, C.format, SWS_BICUBIC, nullptr,
                           nullptr, nullptr);
    B.out = NewPicture(C.format, C.width, B.count);
}

// A worker: prepares its band, then converts it for every picture.
void Work(BandConverter *C, size_t Index) {
    Band &band = C->bands[Index];
    Prepare(*C, band);
    {
        std::lock_guard<std::mutex> l(C->lock);
        if (--C->pending == 0) C->done.notify_one();
    }
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> l(C->lock);
            C->start.wait(l, [&] { return C->quit || C->picture != seen; });
            if (C->quit) return;
            seen = C->picture;
        }
        const bool ok = ConvertBand(*C, band);
        std::lock_guard<std::mutex> l(C->lock);
        band.ok = ok;
        if (--C->pending == 0) C->done.notify_one();
    }
}

}  // namespace

AVFrame *NewPicture(enum AVPixelFormat Format, int Width, int Height) {
    AVFrame *f = av_frame_alloc();
    if (!f) return nullptr;
    f->format = Format;
    f->width = Width;
    f->height = Height;
    if (av_frame_get_buffer(f, 0) < 0) av_frame_free(&f);
    return f;
}

BandConverter *BandConverterAlloc(int32_t Width, int32_t Height, enum AVPixelFormat Format, int Bands) {
    if (!ConvertsInBands(Format) || Width <= 0 || Height <= 0) return nullptr;
    int count = Bands > 0 ? Bands : std::min(av_cpu_count(), MaxBands);
    count = std::min(count, Height / MinBandRows);
    if (count < 2) return nullptr;

    BandConverter *c = new (std::nothrow) BandConverter;
    if (!c) return nullptr;
    try {
        c->width = Width;
        c->height = Height;
        c->format = Format;
        c->bands.resize(static_cast<size_t>(count));
        const int units = Height / BandAlign;
        for (int b = 0; b < count; ++b) {
            Band &band = c->bands[static_cast<size_t>(b)];
            band.first = units * b / count * BandAlign;
            band.rows = (b + 1 == count ? Height : units * (b + 1) / count * BandAlign) - band.first;
            band.from = std::max(0, band.first - BandMargin);
            band.count = std::min(Height, band.first + band.rows + BandMargin) - band.from;
        }
        c->pending = count - 1;
        for (size_t b = 1; b < c->bands.size(); ++b) c->workers.emplace_back(Work, c, b);
        Prepare(*c, c->bands[0]);
        std::unique_lock<std::mutex> l(c->lock);
        c->done.wait(l, [&] { return c->pending == 0; });
        for (const Band &band : c->bands)
            if (!band.sws || !band.out) throw std::bad_alloc();
    } catch (...) {
        BandConverterFree(&c);
        return nullptr;
    }
    return c;
}

void BandConverterFree(BandConverter **Converter) {
    BandConverter *c = *Converter;
    if (!c) return;
    {
        std::lock_guard<std::mutex> l(c->lock);
        c->quit = true;
    }
    c->start.notify_all();
    for (std::thread &t : c->workers) t.join();
    for (Band &b : c->bands) {
        sws_freeContext(b.sws);
        av_frame_free(&b.out);
    }
    delete c;
    *Converter = nullptr;
}

int BandCount(const BandConverter *Converter) { return static_cast<int>(Converter->bands.size()); }

bool BandConvert(BandConverter *Converter, const uint8_t *Top, ptrdiff_t Stride, AVFrame *Padded, AVFrame *Dst) {
    BandConverter &c = *Converter;
    {
        std::lock_guard<std::mutex> l(c.lock);
        c.top = Top;
        c.stride = Stride;
        c.padded = Padded;
        c.dst = Dst;
        c.pending = static_cast<int>(c.workers.size());
        ++c.picture;
    }
    c.start.notify_all();
    bool ok = ConvertBand(c, c.bands[0]);
    std::unique_lock<std::mutex> l(c.lock);
    c.done.wait(l, [&] { return c.pending == 0; });
    for (size_t b = 1; b < c.bands.size(); ++b) ok = ok && c.bands[b].ok;
    return ok;
}

}  // namespace tormel
