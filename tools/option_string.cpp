// Keys and values escaped the way av_dict_parse_string unescapes them.
#include "option_string.h"

#include <new>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

namespace tormel_cli {

namespace {

// -O KEY=VALUE split at the first '='.
std::pair<std::string, std::string> KeyAndValue(const std::string &Setting) {
    const size_t eq = Setting.find('=');
    // A setting without '=' becomes a key with an empty value; "a=b=c" gives the key "a" and the
    // value "b=c".
    if (eq == std::string::npos) return {Setting, ""};
    return {Setting.substr(0, eq), Setting.substr(eq + 1)};
}

}  // namespace

std::string EscapeOption(const std::string &Text, const char *Reserved) {
    char *escaped = nullptr;
    // Besides Reserved, this mode puts a backslash before quotes and backslashes, and before
    // whitespace at either end. The result is FFmpeg's allocation, hence av_free.
    if (av_escape(&escaped, Text.c_str(), Reserved, AV_ESCAPE_MODE_BACKSLASH, 0) < 0) throw std::bad_alloc();
    std::string out = escaped;
    av_free(escaped);
    return out;
}

// Pairs are joined in a fixed order: raw's, the named options, then the -O settings. Duplicate
// keys are all kept. A crf of 20 and a title "a:b" give "crf=20:title=a\:b".
std::string RecorderOptionString(const Options &O) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (O.raw) {
        pairs.emplace_back("format", "avi");
        pairs.emplace_back("codec", "rawvideo");
    }
    // Pointers into O avoid copying the values; an empty string means the option was not given and
    // is left out.
    const std::pair<const char *, const std::string *> named[] = {
        {"format", &O.format}, {"codec", &O.codec}, {"crf", &O.crf},    {"preset", &O.preset},
        {"g", &O.gop},         {"b", &O.bitrate},   {"pix_fmt", &O.pixFmt},
        {"title", &O.title},   {"comment", &O.comment}, {"artist", &O.artist},
        {"creation_time", &O.creationTime}, {"audio", &O.audio}};
    for (const auto &n : named)
        if (!n.second->empty()) pairs.emplace_back(n.first, *n.second);
    for (const std::string &s : O.settings) pairs.push_back(KeyAndValue(s));

    std::string text;
    for (const auto &kv : pairs) {
        if (!text.empty()) text += ':';
        // A key holds no '=' (it ends at the first), a value may.
        text += EscapeOption(kv.first, ":") + "=" + EscapeOption(kv.second, ":");
    }
    return text;
}

// Checks the same three sources RecorderOptionString can take a "format" key from, so the two must
// change together.
bool ContainerGiven(const Options &O) {
    if (O.raw || !O.format.empty()) return true;
    for (const std::string &s : O.settings)
        if (KeyAndValue(s).first == "format") return true;
    return false;
}

}  // namespace tormel_cli
