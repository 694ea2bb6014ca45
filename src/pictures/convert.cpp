// Converting a picture, in bands of rows on several threads where that gives
// the whole-picture bytes, from rows where they lie or from a padded copy.
#include "convert.h"

#include "ffmpeg_ptr.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "bgr_rows.h"
#include "geometry.h"
#include "deep_rows.h"
#include "log_router.h"

namespace tormel {

namespace {

// Rows of source above and below a band that its converter sees. Vertical
// chroma filtering reaches 4 rows at most for these formats.
const int BandMargin = 8;
// Bands, margins and the rows taken from the padded copy start on multiples
// of this: whole chroma rows, and the same rows of libswscale's 8-row dither
// pattern as in the whole picture.
const int BandAlign = 8;
// Fewer rows than this per band and the margins cost more than the threads gain.
const int MinBandRows = 64;
const int MaxBands = 16;
// Bytes past the end of a row that libswscale may read: its x86 vector code
// reads up to 32 (measured with rows ending at an unreadable page, every
// source format into every format it writes); four times that for other
// machines and versions. Rows closer than this to the end of the caller's
// memory are copied; the padded copy leaves this much after every row.
const int ReadSlack = 128;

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

// Bytes per pixel of a source format; 0 for a format not taken.
int SourceBytes(enum AVPixelFormat Format) {
    switch (Format) {
        case AV_PIX_FMT_BGR24:
        case AV_PIX_FMT_RGB24:
            return 3;
        case AV_PIX_FMT_BGRA:
        case AV_PIX_FMT_RGBA:
            return 4;
        case AV_PIX_FMT_GRAY8:
            return 1;
        case AV_PIX_FMT_GRAY16:
            return 2;
        case AV_PIX_FMT_RGB48:
        case AV_PIX_FMT_BGR48:
            return 6;
        case AV_PIX_FMT_RGBA64:
        case AV_PIX_FMT_BGRA64:
            return 8;
        default:
            return 0;
    }
}

// The format libswscale reads when a source's rows are prepared first:
// RGB24, RGBA and BGRA reordered into BGR24, 16-bit rows reduced to 8 bits
// with rounding for an output of 8 bits (libswscale would dither them).
// AV_PIX_FMT_NONE when libswscale reads the rows as they are.
enum AVPixelFormat PreparedFormat(enum AVPixelFormat Src, enum AVPixelFormat Dst) {
    if (ReorderedToBgr(Src)) return AV_PIX_FMT_BGR24;
    if (IsSixteenBit(Src) && !KeepsDeepPixels(Dst)) return ReducedFormat(Src);
    return AV_PIX_FMT_NONE;
}

struct Band {
    int first = 0, rows = 0;  // the band: source and output rows first .. first + rows - 1
    int from = 0, count = 0;  // the rows its converter sees, margins included
    SwsPtr sws;
    FramePtr out;   // count rows in the output format; null for the whole picture
    BytesPtr prepared;  // count rows of the source prepared, for sources with a PreparedFormat
    ptrdiff_t preparedStride = 0;
    bool ok = true;
    std::condition_variable start;  // the band's rows are in, or the converter quits
};

}  // namespace

struct PictureConverter {
    PictureConverter() = default;
    PictureConverter(const PictureConverter &) = delete;
    PictureConverter &operator=(const PictureConverter &) = delete;
    // Stops and joins the workers; the bands and the copy go with their owners.
    ~PictureConverter();

    int srcWidth = 0, srcHeight = 0;
    enum AVPixelFormat srcFormat = AV_PIX_FMT_NONE;
    size_t rowBytes = 0;
    enum AVPixelFormat prepared = AV_PIX_FMT_NONE;  // what the source's rows are prepared in (PreparedFormat)
    int dstWidth = 0, dstHeight = 0;
    enum AVPixelFormat dstFormat = AV_PIX_FMT_NONE;
    ConvertedColours colours;  // as asked; unspecified: libswscale's own
    enum AVColorRange range = AVCOL_RANGE_UNSPECIFIED;  // the range written
    int x = 0, y = 0, width = 0, height = 0;  // where the picture lies in the output

    BytesPtr padded;  // srcHeight rows of paddedStride bytes, at least ReadSlack after each row; null for prepared sources
    ptrdiff_t paddedStride = 0;

    std::unique_ptr<Band[]> bands;
    int bandCount = 0;
    std::vector<std::thread> workers;  // worker i converts band i; the caller converts the last

    std::mutex lock;
    std::condition_variable done;
    uint64_t picture = 0;  // counts the pictures handed out
    int pending = 0;       // worker bands not yet converted
    int rowsIn = 0;        // rows of the picture that can be read
    bool cancelled = false;  // the picture is abandoned: workers skip it
    bool quit = false;

    // The picture being converted, set before picture is counted up: a band
    // whose rows all lie in copyFirst .. copyEnd - 1 reads them from the
    // padded copy, any other band at top + row * stride.
    const uint8_t *top = nullptr;
    ptrdiff_t stride = 0;
    int copyFirst = 0, copyEnd = 0;
    AVFrame *dst = nullptr;
};

namespace {

const uint8_t *PaddedRow(const PictureConverter &C, int Row) { return C.padded.get() + Row * C.paddedStride; }

// Copies source row Row into the padded picture. After a row of odd width
// goes a copy of its last pixel: libswscale's halved chroma reads the pixel
// after the last one, so the picture's edge is repeated there.
void CopyRow(PictureConverter &C, int Row, const uint8_t *From) {
    uint8_t *to = C.padded.get() + Row * C.paddedStride;
    std::memcpy(to, From, C.rowBytes);
    if (C.srcWidth % 2) {
        const size_t pixel = C.rowBytes / static_cast<size_t>(C.srcWidth);
        std::memcpy(to + C.rowBytes, to + C.rowBytes - pixel, pixel);
    }
}

// Hands the band's source rows to its converter in one slice: all from the
// padded copy when they lie within the copied rows, else where they are.
// libswscale converts the last rows of a slice its own way (its x86 code
// leaves the last two rows to the C code), so a band is never split into
// slices. Returns the output rows libswscale reported.
int FeedRows(const PictureConverter &C, const Band &B, uint8_t *const Out[4], const int OutStrides[4]) {
    const bool copied = B.from >= C.copyFirst && B.from + B.count <= C.copyEnd;
    if (B.prepared) {
        // Preparing reads exactly each row's pixels, so the rows are read
        // where they lie; libswscale then reads the band's own prepared rows.
        for (int r = 0; r < B.count; ++r) {
            const uint8_t *from = C.top + (B.from + r) * C.stride;
            uint8_t *to = B.prepared.get() + r * B.preparedStride;
            if (ReorderedToBgr(C.srcFormat))
                ReorderRow(C.srcFormat, from, to, C.srcWidth);
            else
                ReduceRow(C.srcFormat, from, to, C.srcWidth);
        }
        const uint8_t *const planes[4] = {B.prepared.get(), nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(B.preparedStride), 0, 0, 0};
        return sws_scale(B.sws.get(), planes, strides, 0, B.count, Out, OutStrides);
    }
    const uint8_t *const planes[4] = {copied ? PaddedRow(C, B.from) : C.top + B.from * C.stride, nullptr, nullptr,
                                      nullptr};
    const int strides[4] = {static_cast<int>(copied ? C.paddedStride : C.stride), 0, 0, 0};
    return sws_scale(B.sws.get(), planes, strides, 0, B.count, Out, OutStrides);
}

// The plane pointers of Frame at pixel (X, Y); X and Y are whole chroma units.
void PlanesAt(const AVFrame *Frame, int X, int Y, uint8_t *Planes[4]) {
    const enum AVPixelFormat format = static_cast<enum AVPixelFormat>(Frame->format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    for (int p = 0; p < 4; ++p) Planes[p] = nullptr;
    for (int p = 0; p < av_pix_fmt_count_planes(format); ++p) {
        const bool chroma = p == 1 || p == 2;
        const int row = chroma ? Y >> desc->log2_chroma_h : Y;
        const int column = av_image_get_linesize(format, X, p);
        Planes[p] = Frame->data[p] + static_cast<ptrdiff_t>(row) * Frame->linesize[p] + std::max(column, 0);
    }
}

void FillBlack(const PictureConverter &C, AVFrame *Dst, int X, int Y, int Width, int Height) {
    if (Width <= 0 || Height <= 0) return;
    uint8_t *planes[4];
    PlanesAt(Dst, X, Y, planes);
    const ptrdiff_t strides[4] = {Dst->linesize[0], Dst->linesize[1], Dst->linesize[2], Dst->linesize[3]};
    av_image_fill_black(planes, strides, C.dstFormat, C.range, Width, Height);
}

bool ConvertBand(PictureConverter &C, Band &B) {
    if (!B.out) {
        // The whole picture, straight into its place in the output, the rest black.
        uint8_t *planes[4];
        PlanesAt(C.dst, C.x, C.y, planes);
        if (FeedRows(C, B, planes, C.dst->linesize) != C.height) return false;
        FillBlack(C, C.dst, 0, 0, C.dstWidth, C.y);
        FillBlack(C, C.dst, 0, C.y + C.height, C.dstWidth, C.dstHeight - C.y - C.height);
        FillBlack(C, C.dst, 0, C.y, C.x, C.height);
        FillBlack(C, C.dst, C.x + C.width, C.y, C.dstWidth - C.x - C.width, C.height);
        return true;
    }
    if (FeedRows(C, B, B.out->data, B.out->linesize) != B.count) return false;

    // Keep the band's own rows.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(C.dstFormat);
    for (int p = 0; p < av_pix_fmt_count_planes(C.dstFormat); ++p) {
        const int shift = p == 1 || p == 2 ? desc->log2_chroma_h : 0;
        const int bytes = av_image_get_linesize(C.dstFormat, C.dstWidth, p);
        const int first = B.first >> shift, skip = (B.first - B.from) >> shift;
        const int rows = ((B.first + B.rows + (1 << shift) - 1) >> shift) - first;  // rounded up in the last band
        av_image_copy_plane(C.dst->data[p] + static_cast<ptrdiff_t>(first) * C.dst->linesize[p], C.dst->linesize[p],
                            B.out->data[p] + static_cast<ptrdiff_t>(skip) * B.out->linesize[p], B.out->linesize[p],
                            bytes, rows);
    }
    return true;
}

// Makes Sws write the converter's matrix and range; the source's side stays
// as libswscale set it. False on failure.
bool SetColours(const PictureConverter &C, SwsContext *Sws) {
    const ConvertedColours &asked = C.colours;
    if (asked.matrix == AVCOL_SPC_UNSPECIFIED && asked.range == AVCOL_RANGE_UNSPECIFIED) return true;
    int *srcTable, *dstTable, srcRange, dstRange, brightness, contrast, saturation;
    if (sws_getColorspaceDetails(Sws, &srcTable, &srcRange, &dstTable, &dstRange, &brightness, &contrast,
                                 &saturation) < 0)
        return false;
    const int *table = asked.matrix == AVCOL_SPC_UNSPECIFIED ? dstTable : sws_getCoefficients(asked.matrix);
    return sws_setColorspaceDetails(Sws, srcTable, srcRange, table, C.range == AVCOL_RANGE_JPEG, brightness,
                                    contrast, saturation) >= 0;
}

// libswscale's fast BGR24 to YUV 4:2:0 conversion writes limited range
// whatever range it is given; full range asked for in a limited-range format
// takes its accurate conversion, which writes the range given, as do exact
// colours. (The JPEG formats never take the fast one.)
// Pictures of more than 8 bits going into more than 8 take the accurate
// conversion too: its levels are rounded, not cut.
int SwsFlags(const PictureConverter &C) {
    const bool full = C.colours.range == AVCOL_RANGE_JPEG && ConvertedRange(C.dstFormat) != AVCOL_RANGE_JPEG;
    const bool deep = IsSixteenBit(C.srcFormat) && KeepsDeepPixels(C.dstFormat);
    return SWS_BICUBIC | (full || deep || C.colours.exact ? SWS_ACCURATE_RND : 0);
}

// A band's converter and output rows; each band makes its own, so that the
// workers make theirs at the same time. Failure leaves them null.
void Prepare(const PictureConverter &C, Band &B) {
    const bool prepared = C.prepared != AV_PIX_FMT_NONE;
    const enum AVPixelFormat from = prepared ? C.prepared : C.srcFormat;
    if (prepared) {
        // Prepared rows on 64-byte boundaries with ReadSlack bytes after
        // each (3 bytes a pixel at most).
        B.preparedStride = (static_cast<ptrdiff_t>(C.srcWidth) * 3 + ReadSlack + 63) & ~static_cast<ptrdiff_t>(63);
        B.prepared.reset(
            static_cast<uint8_t *>(av_mallocz(static_cast<size_t>(B.preparedStride) * static_cast<size_t>(B.count))));
        if (!B.prepared) return;
    }
    if (C.bandCount == 1) {
        B.sws.reset(sws_getContext(C.srcWidth, C.srcHeight, from, C.width, C.height, C.dstFormat, SwsFlags(C),
                                   nullptr, nullptr, nullptr));
    } else {
        B.sws.reset(sws_getContext(C.srcWidth, B.count, from, C.dstWidth, B.count, C.dstFormat, SwsFlags(C),
                                   nullptr, nullptr, nullptr));
        B.out.reset(NewPicture(C.dstFormat, C.dstWidth, B.count));
    }
    if (B.sws && !SetColours(C, B.sws.get())) B.sws.reset();
}

// The rows band B needs before it can start.
int RowsNeeded(const Band &B) { return B.from + B.count; }

// A worker: prepares its band, then converts it for every picture once its
// rows are in. Its messages are the library's when those of the thread that
// started it are (InLogScope there).
void Work(PictureConverter *C, int Index, bool LogScoped) {
    const LogScope scope(LogScoped);
    Band &band = C->bands[Index];
    Prepare(*C, band);
    {
        std::lock_guard<std::mutex> l(C->lock);
        if (--C->pending == 0) C->done.notify_one();
    }
    uint64_t seen = 0;
    for (;;) {
        bool skip;
        {
            std::unique_lock<std::mutex> l(C->lock);
            band.start.wait(l, [&] {
                return C->quit || (C->picture != seen && (C->cancelled || C->rowsIn >= RowsNeeded(band)));
            });
            if (C->quit) return;
            seen = C->picture;
            skip = C->cancelled;
        }
        const bool ok = !skip && ConvertBand(*C, band);
        std::lock_guard<std::mutex> l(C->lock);
        band.ok = ok;
        if (--C->pending == 0) C->done.notify_one();
    }
}

// Hands the picture described by the converter's fields to the workers with
// Rows rows already in.
void Publish(PictureConverter &C, int Rows) {
    {
        std::lock_guard<std::mutex> l(C.lock);
        C.rowsIn = Rows;
        C.cancelled = false;
        C.pending = static_cast<int>(C.workers.size());
        ++C.picture;
    }
    if (Rows > 0)
        for (size_t b = 0; b < C.workers.size(); ++b) C.bands[b].start.notify_one();
}

// Converts the last band on the calling thread, waits for the others.
bool Finish(PictureConverter &C) {
    bool ok = ConvertBand(C, C.bands[C.bandCount - 1]);
    std::unique_lock<std::mutex> l(C.lock);
    C.done.wait(l, [&] { return C.pending == 0; });
    for (size_t b = 0; b < C.workers.size(); ++b) ok = ok && C.bands[b].ok;
    return ok;
}

// Bands of a same-size conversion: one per core up to Bands, at least
// MinBandRows rows each; 1 for the whole picture.
int CountBands(const PictureConverter &C, int Bands) {
    if (C.srcWidth != C.dstWidth || C.srcHeight != C.dstHeight || !ConvertsInBands(C.dstFormat)) return 1;
    const int wanted = Bands > 0 ? Bands : std::min(av_cpu_count(), MaxBands);
    return std::max(1, std::min(wanted, C.srcHeight / MinBandRows));
}

// Where a SrcWidth x SrcHeight picture goes in the output: scaled to fit,
// aspect kept, centred, on whole chroma units.
void Place(PictureConverter &C) {
    if (C.srcWidth == C.dstWidth && C.srcHeight == C.dstHeight) {
        C.width = C.dstWidth;
        C.height = C.dstHeight;
        return;
    }
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(C.dstFormat);
    const int64_t unitX = desc->flags & AV_PIX_FMT_FLAG_BITSTREAM ? 8 : int64_t{1} << desc->log2_chroma_w;
    const int64_t unitY = int64_t{1} << desc->log2_chroma_h;
    const FitArea a = FitInto(C.srcWidth, C.srcHeight, C.dstWidth, C.dstHeight, unitX, unitY);
    C.x = a.x;
    C.y = a.y;
    C.width = a.width;
    C.height = a.height;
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

PictureConverterPtr PictureConverterAlloc(int SrcWidth, int SrcHeight, enum AVPixelFormat SrcFormat, int DstWidth,
                                        int DstHeight, enum AVPixelFormat DstFormat, int Bands,
                                        ConvertedColours Colours) {
    const int bytes = SourceBytes(SrcFormat);
    if (!bytes || SrcWidth <= 0 || SrcHeight <= 0 || DstWidth <= 0 || DstHeight <= 0 ||
        !av_pix_fmt_desc_get(DstFormat))
        return nullptr;
    // The padded copy: rows on 64-byte boundaries, at least ReadSlack bytes
    // after each row, the last one included.
    size_t rowBytes, stride, paddedBytes;
    if (__builtin_mul_overflow(static_cast<size_t>(SrcWidth), static_cast<size_t>(bytes), &rowBytes) ||
        __builtin_add_overflow(rowBytes, static_cast<size_t>(ReadSlack + 63), &stride))
        return nullptr;
    stride &= ~static_cast<size_t>(63);
    if (stride > INT32_MAX || __builtin_mul_overflow(stride, static_cast<size_t>(SrcHeight), &paddedBytes))
        return nullptr;

    PictureConverterPtr c(new (std::nothrow) PictureConverter);
    if (!c) return nullptr;
    try {
        c->srcWidth = SrcWidth;
        c->srcHeight = SrcHeight;
        c->srcFormat = SrcFormat;
        c->rowBytes = rowBytes;
        c->prepared = PreparedFormat(SrcFormat, DstFormat);
        c->dstWidth = DstWidth;
        c->dstHeight = DstHeight;
        c->dstFormat = DstFormat;
        c->colours = Colours;
        c->range = Colours.range == AVCOL_RANGE_UNSPECIFIED ? ConvertedRange(DstFormat) : Colours.range;
        Place(*c);
        c->paddedStride = static_cast<ptrdiff_t>(stride);
        // Prepared sources are read where they lie, never copied.
        if (c->prepared == AV_PIX_FMT_NONE) {
            c->padded.reset(static_cast<uint8_t *>(av_malloc(paddedBytes)));
            if (!c->padded) throw std::bad_alloc();
            // Defined bytes after every row: libswscale's vector code mixes
            // them into lanes it then drops, which memory checkers would take
            // for a use.
            std::memset(c->padded.get(), 0, paddedBytes);
        }

        const int count = CountBands(*c, Bands);
        c->bands.reset(new Band[static_cast<size_t>(count)]);
        c->bandCount = count;
        const int units = SrcHeight / BandAlign;
        for (int b = 0; b < count; ++b) {
            Band &band = c->bands[b];
            band.first = count == 1 ? 0 : units * b / count * BandAlign;
            band.rows = (b + 1 == count ? SrcHeight : units * (b + 1) / count * BandAlign) - band.first;
            band.from = count == 1 ? 0 : std::max(0, band.first - BandMargin);
            band.count = count == 1 ? SrcHeight : std::min(SrcHeight, band.first + band.rows + BandMargin) - band.from;
        }
        c->pending = count - 1;
        for (int b = 0; b + 1 < count; ++b) c->workers.emplace_back(Work, c.get(), b, InLogScope());
        Prepare(*c, c->bands[count - 1]);
        std::unique_lock<std::mutex> l(c->lock);
        c->done.wait(l, [&] { return c->pending == 0; });
        for (int b = 0; b < count; ++b)
            if (!c->bands[b].sws || (count > 1 && !c->bands[b].out) || (c->prepared != AV_PIX_FMT_NONE && !c->bands[b].prepared))
                throw std::bad_alloc();
    } catch (...) {
        return nullptr;  // the workers started are stopped by the destructor
    }
    return c;
}

PictureConverter::~PictureConverter() {
    {
        std::lock_guard<std::mutex> l(lock);
        quit = true;
    }
    for (size_t b = 0; b < workers.size(); ++b) bands[b].start.notify_one();
    for (std::thread &t : workers) t.join();
}

void PictureConverterDeleter::operator()(PictureConverter *Converter) const { delete Converter; }

int PictureConverterBands(const PictureConverter *Converter) { return Converter->bandCount; }

bool ConvertRows(PictureConverter *Converter, const uint8_t *Top, ptrdiff_t Stride, AVFrame *Dst) {
    PictureConverter &c = *Converter;
    const ptrdiff_t distance = Stride == PTRDIFF_MIN ? PTRDIFF_MAX : Stride < 0 ? -Stride : Stride;
    // Packed rows are read where they lie: what libswscale reads past the
    // end of a row is the start of the next one. Only the rows whose end lies
    // closer than ReadSlack to the end of the block (the last ones top down,
    // the first ones bottom up) have nothing readable after them; they and
    // the rest of their bands are read from the padded copy. Rows with gaps
    // between them (the gaps may be anything, even unreadable) and rows of
    // odd width (libswscale reads the pixel after them, which CopyRow makes
    // the edge's) are all copied.
    int first = 0, end = c.srcHeight;
    if (c.prepared != AV_PIX_FMT_NONE) {
        end = 0;  // preparing reads each row's pixels where they lie, nothing else
    } else if (distance == static_cast<ptrdiff_t>(c.rowBytes) && c.srcWidth % 2 == 0) {
        const int near = static_cast<int>(std::min<ptrdiff_t>((ReadSlack + distance - 1) / distance, c.srcHeight));
        const int unsafeFirst = Stride > 0 ? c.srcHeight - near : 0, unsafeEnd = Stride > 0 ? c.srcHeight : near;
        first = c.srcHeight;
        end = 0;
        for (int b = 0; b < c.bandCount; ++b) {
            const Band &band = c.bands[b];
            if (band.from < unsafeEnd && band.from + band.count > unsafeFirst) {
                first = std::min(first, band.from);
                end = std::max(end, band.from + band.count);
            }
        }
    }
    for (int r = first; r < end; ++r) CopyRow(c, r, Top + r * Stride);
    c.top = Top;
    c.stride = Stride;
    c.copyFirst = first;
    c.copyEnd = end;
    c.dst = Dst;
    Publish(c, c.srcHeight);
    return Finish(c);
}

bool ConvertHostPicture(PictureConverter *Converter, TBitmap *Bitmap, AVFrame *Dst) {
    PictureConverter &c = *Converter;
    if (c.srcFormat != AV_PIX_FMT_BGR24) return false;
    c.top = c.padded.get();
    c.stride = c.paddedStride;
    c.copyFirst = 0;
    c.copyEnd = c.srcHeight;
    c.dst = Dst;
    Publish(c, 0);
    // Each worker band starts as soon as its rows are in; the calling thread
    // converts the last band once every row is.
    int next = 0;  // the next worker band to start
    const int workers = static_cast<int>(c.workers.size());
    for (int r = 0; r < c.srcHeight; ++r) {
        const uint8_t *row = Bitmap->ScanLine(Bitmap->Self, r);
        if (!row) {
            {
                std::lock_guard<std::mutex> l(c.lock);
                c.cancelled = true;
            }
            for (int b = next; b < workers; ++b) c.bands[b].start.notify_one();
            std::unique_lock<std::mutex> l(c.lock);
            c.done.wait(l, [&] { return c.pending == 0; });
            return false;
        }
        CopyRow(c, r, row);
        if (next < workers && r + 1 == RowsNeeded(c.bands[next])) {
            {
                std::lock_guard<std::mutex> l(c.lock);
                c.rowsIn = r + 1;
            }
            c.bands[next++].start.notify_one();
        }
    }
    return Finish(c);
}

enum AVColorRange ConvertedRange(enum AVPixelFormat Format) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(Format);
    if (desc->nb_components <= 2 || (desc->flags & AV_PIX_FMT_FLAG_RGB)) return AVCOL_RANGE_JPEG;
    switch (Format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return AVCOL_RANGE_JPEG;
        default:
            return AVCOL_RANGE_MPEG;
    }
}

}  // namespace tormel
