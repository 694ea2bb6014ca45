// The container's tags (title, artist, ...): which option keys are tags,
// their values checked, and their place in the output's metadata.
#ifndef TORMEL_CONTAINER_TAGS_H
#define TORMEL_CONTAINER_TAGS_H

#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace tormel {

// A tag's name as the muxers know it, and its value.
using Tag = std::pair<std::string, std::string>;

// True for the option keys that name a tag: title, comment, artist,
// creation_time, and tag.NAME for any other tag NAME.
bool IsTagKey(const std::string &Key);

// The tag an option gives. Throws Failure (TORMEL_E_OPTION) naming the key
// and the reason when the value is not valid UTF-8 (with the first bad
// byte's place), when tag.NAME has a NAME other than letters, digits, '_'
// and '-', or when creation_time is not a date and time av_parse_time reads
// ("now", "2024-05-01T12:00:00Z"; without a zone, local time). The
// creation time is given back in one form, "2024-05-01T12:00:00.000000Z".
Tag ReadTag(const std::string &Key, const std::string &Value);

// Puts the tags into the output's metadata, before its header is written;
// a name given twice keeps the last value. Throws Failure (TORMEL_E_NOMEM).
void SetTags(const std::vector<Tag> &Tags, AVFormatContext *Output);

}  // namespace tormel

#endif
