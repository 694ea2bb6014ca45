#include "recorder_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "container_tags.h"
#include "geometry.h"
#include "failure.h"
#include "open_encoder.h"
#include "ffmpeg_ptr.h"

namespace tormel {

namespace {

[[noreturn]] void Refuse(const std::string &Message) { throw Failure(TORMEL_E_OPTION, Message); }

// A whole decimal number in [Min, Max].
bool ReadNumber(const std::string &Text, long Min, long Max, long &Out) {
    if (Text.empty() || Text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(Text.c_str(), &end, 10);
    if (errno || *end || v < Min || v > Max) return false;
    Out = v;
    return true;
}

// "WxH", or "W" with the pictures' aspect kept (height rounded to even).
void ReadSize(const std::string &Value, int32_t Width, int32_t Height, RecorderOptions &Out) {
    const size_t x = Value.find('x');
    long w = 0, h = 0;
    const bool ok = x == std::string::npos
                        ? ReadNumber(Value, 1, kLargestSide, w)
                        : ReadNumber(Value.substr(0, x), 1, kLargestSide, w) &&
                              ReadNumber(Value.substr(x + 1), 1, kLargestSide, h);
    if (!ok)
        Refuse("option 'size' takes WIDTHxHEIGHT or WIDTH (1 to " + std::to_string(kLargestSide) + "), not '" +
               Value + "'");
    const std::string problem = FitSize(Width, Height, w, h, Out.width, Out.height);
    if (!problem.empty()) Refuse("option 'size=" + Value + "': " + problem);
    Out.size_given = true;
}

// "N/D" with both positive, or "N" for N/1.
AVRational ReadTimeBase(const std::string &Value) {
    const size_t slash = Value.find('/');
    long n = 0, d = 1;
    const bool ok = slash == std::string::npos
                        ? ReadNumber(Value, 1, INT32_MAX, n)
                        : ReadNumber(Value.substr(0, slash), 1, INT32_MAX, n) &&
                              ReadNumber(Value.substr(slash + 1), 1, INT32_MAX, d);
    if (!ok) Refuse("option 'time_base' takes N/D (seconds, such as 1/1000), both 1 to 2147483647, not '" + Value + "'");
    AVRational tb = {static_cast<int>(n), static_cast<int>(d)};
    av_reduce(&tb.num, &tb.den, tb.num, tb.den, INT32_MAX);
    return tb;
}

// Text without its empty entries (nothing, or only spaces, between two
// separators ':' or at either end), which FFmpeg's parser would join to
// the next key (":crf=20" as the key ":crf"). A ':' that is escaped (\:)
// or quoted ('a:b') separates nothing, as the parser reads it.
std::string WithoutEmptyEntries(const char *Text) {
    std::string out, entry;
    bool quoted = false, filled = false;
    const auto end = [&] {
        if (filled) out += (out.empty() ? "" : ":") + entry;
        entry.clear();
        filled = false;
    };
    for (const char *p = Text; *p; ++p) {
        if (!quoted && *p == ':') {
            end();
            continue;
        }
        entry += *p;
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') filled = true;
        if (quoted) {
            if (*p == '\'') quoted = false;
        } else if (*p == '\'') {
            quoted = true;
        } else if (*p == '\\' && p[1]) {
            entry += *++p;
        }
    }
    end();
    return out;
}

// The most encoding threads an option may ask for: four per usable core,
// and at least 16 (FFmpeg's own most for "threads=0"), so that a value that
// works on one machine works on a smaller one too. Beyond it an encoder
// spends far more on its threads than it gains.
long MostThreads() { return std::max(16L, 4L * UsableCores()); }

// The sound track's keys; false for any other key.
bool ReadSoundTrackOption(const std::string &Key, const std::string &Value, SoundTrackSettings &Out) {
    if (Key == "audio") {
        if (Value.empty()) Refuse("option 'audio' needs the name of an audio file");
        Out.path = Value;
    } else if (Key == "audio_codec") {
        Out.codec = Value;
    } else if (Key == "audio_bitrate") {
        // Bits per second, or thousands of them with a k ("128k").
        const bool kilo = !Value.empty() && (Value.back() == 'k' || Value.back() == 'K');
        long n = 0;
        if (!ReadNumber(kilo ? Value.substr(0, Value.size() - 1) : Value, 1, kilo ? 10000 : 10000000, n))
            Refuse("option 'audio_bitrate' takes bits per second (1 to 10000000, or 1k to 10000k), not '" + Value +
                   "'");
        Out.bitrate = kilo ? n * 1000 : n;
    } else if (Key == "audio_rate" || Key == "audio_channels") {
        long n = 0;
        const bool rate = Key == "audio_rate";
        if (!ReadNumber(Value, 1, rate ? 768000 : 64, n))
            Refuse("option '" + Key + "' takes " + (rate ? "1 to 768000" : "1 to 64") + ", not '" + Value + "'");
        (rate ? Out.host_rate : Out.host_channels) = static_cast<int32_t>(n);
    } else if (Key == "audio_length") {
        if (Value == "video")
            Out.length = AudioLength::Video;
        else if (Value == "audio")
            Out.length = AudioLength::Audio;
        else if (Value == "longest")
            Out.length = AudioLength::Longest;
        else
            Refuse("option 'audio_length' takes video, audio or longest, not '" + Value + "'");
    } else {
        return false;
    }
    return true;
}

}  // namespace

RecorderOptions ParseRecorderOptions(const char *Text, int32_t Width, int32_t Height) {
    RecorderOptions out;
    if (!Text || !*Text) return out;
    const std::string entries = WithoutEmptyEntries(Text);
    AVDictionary *raw = nullptr;
    const int status = av_dict_parse_string(&raw, entries.c_str(), "=", ":", 0);
    DictionaryPtr dict(raw);
    if (status == AVERROR(ENOMEM)) throw Failure(TORMEL_E_NOMEM, "out of memory for the options");
    if (status < 0)
        Refuse(std::string("the options '") + Text + "' are not of the form key=value:key=value (" +
               StatusText(status) + ")");
    const AVDictionaryEntry *e = nullptr;
    while ((e = av_dict_get(dict.get(), "", e, AV_DICT_IGNORE_SUFFIX))) {
        const std::string key = e->key, value = e->value;
        if (key.empty()) Refuse(std::string("an option without a name in '") + Text + "'");
        if (key == "codec") {
            out.codec = value;
        } else if (key == "format") {
            out.format = value;
        } else if (key == "size") {
            ReadSize(value, Width, Height, out);
        } else if (key == "fit_rate") {
            if (value != "0" && value != "1") Refuse("option 'fit_rate' takes 0 or 1, not '" + value + "'");
            out.fit_rate = value == "1";
        } else if (key == "encoders") {
            long n = 0;
            if (!ReadNumber(value, 0, 64, n)) Refuse("option 'encoders' takes 0 to 64, not '" + value + "'");
            out.encoders = static_cast<int>(n);
        } else if (key == "threads") {
            long n = 0;
            const long most = MostThreads();
            if (value != "auto" && !ReadNumber(value, 0, most, n))
                Refuse("option 'threads' takes 0 or auto (as many as suit the cores) to " + std::to_string(most) +
                       " (four per usable core, at least 16), not '" + value + "'");
            out.others.emplace_back(key, value);
        } else if (IsTagKey(key)) {
            out.tags.push_back(ReadTag(key, value));
        } else if (key == "q" || key == "qscale") {
            // The ffmpeg command's fixed quantiser, as a number.
            char *end = nullptr;
            const double q = std::strtod(value.c_str(), &end);
            if (value.empty() || *end || !(q > 0 && q <= 255))
                Refuse("option '" + key + "' takes a quantiser above 0 up to 255, not '" + value + "'");
            out.quantiser = q;
            out.quantiser_key = key;
        } else if (key == "fragment") {
            if (value != "0" && value != "1") Refuse("option 'fragment' takes 0 or 1, not '" + value + "'");
            out.fragment = value == "1";
        } else if (key == "pad") {
            // The geometry and the timing of the pictures.
            if (value != "auto" && value != "0" && value != "1")
                Refuse("option 'pad' takes auto, 1 or 0, not '" + value + "'");
            out.pad = value == "auto" ? PadChoice::WhereNeeded : value == "1" ? PadChoice::Always : PadChoice::Never;
        } else if (key == "time_base") {
            out.time_base = ReadTimeBase(value);
        } else if (key == "layout") {
            // The pictures' layout, for a pixel format of their depth.
            out.layout = LayoutNamed(value);
            if (!out.layout) Refuse("option 'layout' takes one of " + LayoutNames() + ", not '" + value + "'");
        } else if (ReadSoundTrackOption(key, value, out.sound)) {
            // The sound track: audio=FILE and its settings.
        } else if (key == "pix_fmt") {
            // The ffmpeg command's name for the encoder's "pixel_format".
            out.others.emplace_back("pixel_format", value);
        } else {
            out.others.emplace_back(key, value);
        }
    }
    if (out.pad == PadChoice::Never && out.size_given && (out.width % 2 || out.height % 2))
        Refuse("option 'size' needs an even width and height with pad=0, not " + std::to_string(out.width) + "x" +
               std::to_string(out.height));
    if (!out.sound.path.empty() && out.sound.host_rate)
        Refuse("the options audio and audio_rate exclude each other: a sound track from a file or from the host");
    if (out.sound.host_channels && !out.sound.host_rate) Refuse("the option audio_channels needs audio_rate=N");
    if (out.sound.host_rate && !out.sound.host_channels) out.sound.host_channels = 2;
    if (out.sound.host_rate && out.sound.codec == "copy")
        Refuse("the host's samples cannot be copied (audio_codec=copy): they are encoded");
    if (out.sound.path.empty() && !out.sound.host_rate && dict && (av_dict_get(dict.get(), "audio_codec", nullptr, 0) ||
                                           av_dict_get(dict.get(), "audio_bitrate", nullptr, 0) ||
                                           av_dict_get(dict.get(), "audio_length", nullptr, 0)))
        Refuse("the options audio_codec, audio_bitrate and audio_length need a sound track: audio=FILE or "
               "audio_rate=N");
    return out;
}

}  // namespace tormel
