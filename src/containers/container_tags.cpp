/*
 * Turns tag options into the output's metadata in two steps: ReadTag checks one option and gives a
 * name and value, and SetTags stores the collected pairs. Bad input ends in a Failure thrown from
 * ReadTag or its helpers.
 */
#include "container_tags.h"

#include <ctime>

#include "failure.h"
#include "text.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/parseutils.h>
}

namespace tormel {

namespace {

const char TagPrefix[] = "tag.";
// sizeof counts the closing NUL, so 5 - 1 leaves the 4 characters of the prefix.
const size_t TagPrefixLength = sizeof TagPrefix - 1;

[[noreturn]] void Refuse(const std::string &Message) { throw Failure(TORMEL_E_OPTION, Message); }

bool NameCharacter(char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_' || C == '-';
}

// The time in the one form every container is given.
std::string CreationTime(const std::string &Value) {
    int64_t micros = 0;
    if (av_parse_time(&micros, Value.c_str(), 0) < 0)
        Refuse("option 'creation_time' takes a date and time such as 2024-05-01T12:00:00Z or now, not '" + Value +
               "'");
    const time_t seconds = static_cast<time_t>(micros / 1000000);
    struct tm utc;
    char text[64];
    // Division truncates towards zero, so -500000 micros would become second 0; testing micros
    // itself catches such times.
    if (micros < 0 || !gmtime_r(&seconds, &utc) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc))
        Refuse("option 'creation_time' gives a time before 1970 or beyond what can be written: '" + Value + "'");
    char fraction[16];
    // Six digits with leading zeros: 1000250 micros give second 1 and .000250Z.
    std::snprintf(fraction, sizeof fraction, ".%06dZ", static_cast<int>(micros % 1000000));
    return std::string(text) + fraction;
}

}  // namespace

bool IsTagKey(const std::string &Key) {
    return Key == "title" || Key == "comment" || Key == "artist" || Key == "creation_time" ||
           Key.compare(0, TagPrefixLength, TagPrefix) == 0;
}

Tag ReadTag(const std::string &Key, const std::string &Value) {
    std::string name = Key;
    if (Key.compare(0, TagPrefixLength, TagPrefix) == 0) {
        name = Key.substr(TagPrefixLength);
        bool usable = !name.empty();
        for (char c : name) usable = usable && NameCharacter(c);
        if (!usable)
            Refuse("option '" + Key + "': a tag's name is made of letters, digits, '_' and '-' (tag.NAME=VALUE)");
    }
    const size_t bad = InvalidUtf8At(Value);
    if (bad != std::string::npos) {
        char byte[8];
        // Without the cast a byte above 0x7F could be sign-extended and print as 0xFFFFFFC3, say,
        // instead of 0xC3.
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(Value[bad]));
        Refuse("option '" + Key + "' is not UTF-8 text: byte " + std::to_string(bad) + " (" + byte +
               ") starts no valid sequence; tags are written as UTF-8, so give the text in UTF-8");
    }
    // The prefix is already gone here, so tag.creation_time is put into the same form as
    // creation_time.
    if (name == "creation_time") return {name, CreationTime(Value)};
    return {name, Value};
}

// With flags 0, av_dict_set matches names without regard to case, so Title replaces title.
void SetTags(const std::vector<Tag> &Tags, AVFormatContext *Output) {
    for (const Tag &t : Tags)
        if (av_dict_set(&Output->metadata, t.first.c_str(), t.second.c_str(), 0) < 0)
            throw Failure(TORMEL_E_NOMEM, "out of memory for the tags");
}

}  // namespace tormel
