// The options text the library's recorder takes, built from the command
// line.
#ifndef TORMEL_CLI_OPTION_STRING_H
#define TORMEL_CLI_OPTION_STRING_H

#include <string>

#include "options.h"

namespace tormel_cli {

// Text as FFmpeg reads one key or value of "key=value:key=value": the
// characters of Reserved, '\' and '\'' (and whitespace at either end) behind
// a backslash, so that the text comes back exactly as it is.
std::string EscapeOption(const std::string &Text, const char *Reserved);

// The options of O for tormel_open: --raw as "format=avi:codec=rawvideo",
// then --codec, --crf, --preset, --gop (g), --bitrate (b), --pix-fmt
// (pix_fmt) and every -O KEY=VALUE in the order given. "" when none is
// given: the library's defaults.
std::string RecorderOptionString(const Options &O);

// True when O names the container itself (--raw, or -O format=...) instead
// of leaving it to OUT's extension.
bool ContainerGiven(const Options &O);

}  // namespace tormel_cli

#endif
