// The rules for times in the host's unit.
#include "time_base.h"

#include <algorithm>
#include <cstring>

#include "codec_config.h"

namespace tormel {

namespace {

std::string Fraction(AVRational R) { return std::to_string(R.num) + "/" + std::to_string(R.den); }

std::string Unit(AVRational R) { return (R.num == 1 ? "1/" + std::to_string(R.den) : Fraction(R)) + " s"; }

}  // namespace

std::string TimeBaseCodecProblem(const AVCodec *Codec, AVRational TimeBase) {
    // An encoder without a list of rates passes whatever the unit; TimeBase serves only the
    // message.
    if (!SupportedFramerates(Codec)) return "";
    return std::string(Codec->name) + " codes one picture per period of a rate from its list, not times: it takes "
           "no time_base=" + Fraction(TimeBase) + " (use another encoder, or give picture numbers without time_base)";
}

std::string TimeBaseProblem(const AVFormatContext *Format, const AVStream *Stream, AVRational TimeBase,
                            AVRational Rate) {
    const std::string name = Format->oformat->name;
    // Comes first, as a container without times has no unit worth comparing below.
    if (Format->oformat->flags & AVFMT_NOTIMESTAMPS)
        return "the " + name + " container stores no times: time_base=" + Fraction(TimeBase) +
               " cannot be kept (give picture numbers without time_base)";
    const AVRational picture = av_inv_q(Rate);
    // At 25/1 a picture lasts 1/25 s, so 1/1000 is refused here, while 1/25 itself goes on to the
    // next check.
    if (name == "avi" && av_cmp_q(TimeBase, picture) < 0)
        return "the avi container times its pictures by its rate only, " + Fraction(Rate) + " per second: times in " +
               Unit(TimeBase) + " would each take a picture's place there (use mkv, mp4 or mov, or time_base=" +
               Fraction(picture) + ")";
    // The muxer may change the stream's unit while writing the header, so the comparison counts
    // only after that. A kept unit of 1/100 against 1/1000 is refused, as ten host times would
    // fall into one; an equal or finer unit passes.
    if (av_cmp_q(Stream->time_base, TimeBase) > 0)
        return "the " + name + " container keeps times in " + Unit(Stream->time_base) + ", coarser than time_base=" +
               Fraction(TimeBase) + " (use time_base=" + Fraction(Stream->time_base) +
               " or a coarser one, or another container)";
    return "";
}

int64_t UnitsPerPicture(AVRational TimeBase, AVRational Rate) {
    // At 25/1 and 1/1000 this gives 40. At 1/10 the same picture lasts 0.4 units, which rounds to
    // 0 and is raised to 1.
    return std::max<int64_t>(1, av_rescale_q(1, av_inv_q(Rate), TimeBase));
}

}  // namespace tormel
