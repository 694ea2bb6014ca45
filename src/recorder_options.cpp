/*
 * Turns an options text into a RecorderOptions. FFmpeg's parser splits the text into a dictionary,
 * and a loop then sorts its entries: keys known here are checked and stored in their own fields,
 * the rest go unchecked into others. A value that fails its check ends in Refuse, which throws, so
 * the caller gets a complete result or a Failure, never a half-read one.
 */
#include "recorder_options.h"

#include <cerrno>
#include <cstdlib>

#include "failure.h"
#include "ffmpeg_ptr.h"

namespace tormel {

namespace {

[[noreturn]] void Refuse(const std::string &Message) { throw Failure(TORMEL_E_OPTION, Message); }

// A whole decimal number in [Min, Max].
bool ReadNumber(const std::string &Text, long Min, long Max, long &Out) {
    // Digits only, because strtol itself would also take leading spaces and a sign.
    if (Text.empty() || Text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtol sets errno on overflow but never clears it, so an older error would be mistaken for
    // one here.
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
                        ? ReadNumber(Value, 2, 65536, w)
                        : ReadNumber(Value.substr(0, x), 2, 65536, w) && ReadNumber(Value.substr(x + 1), 2, 65536, h);
    if (!ok) Refuse("option 'size' takes WIDTHxHEIGHT or WIDTH (2 to 65536), not '" + Value + "'");
    if (x == std::string::npos) {
        // Nearest even height for the aspect, at least 2.
        const int64_t scaled = (static_cast<int64_t>(w) * Height + Width) / (2 * static_cast<int64_t>(Width));
        h = static_cast<long>(scaled < 1 ? 2 : 2 * scaled);
        if (h > 65536) Refuse("option 'size=" + Value + "' gives a height above 65536 for the pictures' aspect");
    }
    // A height derived above is even already; this catches an odd width and an odd height given in
    // the text.
    if (w % 2 || h % 2) Refuse("option 'size' needs an even width and height, not " + Value);
    Out.width = static_cast<int32_t>(w);
    Out.height = static_cast<int32_t>(h);
}

}  // namespace

RecorderOptions ParseRecorderOptions(const char *Text, int32_t Width, int32_t Height) {
    RecorderOptions out;
    if (!Text || !*Text) return out;
    AVDictionary *raw = nullptr;
    const int status = av_dict_parse_string(&raw, Text, "=", ":", 0);
    // Takes ownership before the status is looked at, as a failed parse can leave entries behind
    // and both throws below must free them.
    DictionaryPtr dict(raw);
    if (status == AVERROR(ENOMEM)) throw Failure(TORMEL_E_NOMEM, "out of memory for the options");
    if (status < 0)
        Refuse(std::string("the options '") + Text + "' are not of the form key=value:key=value (" +
               StatusText(status) + ")");
    const AVDictionaryEntry *e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing e back continues
    // after it. A key given twice appears once, with its last value.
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
        } else if (key == "fragment") {
            if (value != "0" && value != "1") Refuse("option 'fragment' takes 0 or 1, not '" + value + "'");
            out.fragment = value == "1";
        } else if (key == "pix_fmt") {
            // The ffmpeg command's name for the encoder's "pixel_format".
            out.others.emplace_back("pixel_format", value);
        } else {
            out.others.emplace_back(key, value);
        }
    }
    return out;
}

}  // namespace tormel
