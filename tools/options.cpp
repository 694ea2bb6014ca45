// Reading the command line into Options.
#include "options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/parseutils.h>
}

namespace tormel_cli {

namespace {

// One row of a command's option table. Split looks each argument up in the table of its command
// and passes on the long name, so the code that fills Options compares long names alone, whichever
// form was typed.
struct OptionDef {
    // Also the key that ParseSetting and the command parsers compare with, so renaming an entry
    // means changing the matching branch too.
    const char *name;  // long form, without "--"
    // FindShort tests this for 0 before comparing, so entries without a letter can share the
    // value.
    char letter;       // short form, 0 for none
    // Decides in Split whether the next argument is consumed. With false, a value attached to the
    // option is an error.
    bool takesValue;
};

// Each name here needs a branch in ParseSetting or ParseEncode. Split accepts whatever the table
// lists, and a name that reaches the end of both chains is dropped without a message. "fps" and
// "framerate" are separate entries that end in the same branch.
const OptionDef EncodeOptions[] = {{"output", 'o', true},    {"fps", 0, true},     {"framerate", 'r', true},
                                    {"size", 0, true},       {"background", 0, true}, {"keep-going", 'k', false},
                                    {"raw", 0, false},       {"codec", 0, true},   {"crf", 0, true},
                                    {"preset", 0, true},     {"gop", 0, true},     {"bitrate", 0, true},
                                    {"pix-fmt", 0, true},    {"title", 0, true},   {"comment", 0, true},
                                    {"artist", 0, true},     {"creation-time", 0, true},
                                    {"option", 'O', true},   {"quiet", 'q', false}, {"format", 0, true},
                                    {"audio", 0, true},      {"fit-audio", 0, false}, {"workers", 0, true},
                                    {"scheduler", 0, true},  {"jobs", 'j', true},     {"verbose", 'v', false},
                                    {"help", 'h', false}};
// The output of demo is an operand, so there is no "output" entry and -o is refused as unknown.
// The settings shared with encode are listed again because Split knows one table at a time,
// although ParseSetting handles them for both.
const OptionDef DemoOptions[] = {{"seconds", 0, true}, {"size", 0, true},    {"fps", 0, true},
                                  {"framerate", 'r', true},
                                  {"raw", 0, false},    {"codec", 0, true},   {"crf", 0, true},
                                  {"preset", 0, true},  {"gop", 0, true},     {"bitrate", 0, true},
                                  {"pix-fmt", 0, true}, {"title", 0, true},   {"comment", 0, true},
                                  {"artist", 0, true},  {"creation-time", 0, true},
                                  {"option", 'O', true}, {"quiet", 'q', false}, {"format", 0, true},
                                  {"audio", 0, true},    {"help", 'h', false}};
const OptionDef EncodersOptions[] = {{"all", 0, false}, {"help", 'h', false}};

// One option as it was found, in command-line order and with repeats kept. An empty value stands
// both for a flag and for an explicit "--name=", so code that needs to tell them apart must go by
// the name.
struct Given {
    std::string name;
    std::string value;
};

// N is deduced from the table, so adding an entry needs no count or end marker. The match is
// exact: an abbreviation such as "--out" is not found. The pointer returned points into the static
// table and stays valid.
template <size_t N>
const OptionDef *FindLong(const OptionDef (&Defs)[N], const std::string &Name) {
    for (const OptionDef &s : Defs)
        if (Name == s.name) return &s;
    return nullptr;
}

// Returns nullptr for an unknown letter, which Split turns into a UsageError. The first entry
// wins, so a letter must be unique within its table.
template <size_t N>
const OptionDef *FindShort(const OptionDef (&Defs)[N], char Letter) {
    for (const OptionDef &s : Defs)
        if (s.letter && Letter == s.letter) return &s;
    return nullptr;
}

// Splits the arguments after the command into options and operands.
// Accepts --name value, --name=value, -x value, -xvalue; "--" ends the options.
template <size_t N>
void Split(Command Of, const OptionDef (&Defs)[N], int argc, const char *const *argv, std::vector<Given> &Opts,
           std::vector<std::string> &Operands) {
    // Set by "--" and not cleared again: from there on even "--fps" is an operand, which lets a
    // file name begin with a dash.
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // The size test lets "-" alone through as an operand, as encode needs for names on
        // standard input and demo for standard output. Operands may stand between options; their
        // relative order is kept.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            Operands.push_back(arg);
            continue;
        }
        // Must come before the long-option branch, which would look up an empty name and report it
        // as unknown.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionDef *def = nullptr;
        std::string value;
        bool hasValue = false;
        if (arg[1] == '-') {
            // The first '=' ends the name, so the value may hold more of them:
            // "--option=movflags=+faststart" gives the name "option" and the value
            // "movflags=+faststart".
            const size_t eq = arg.find('=');
            // The 2 skips the dashes, so the name's length is eq - 2: in "--fps=25" eq is 5, and
            // the 3 characters "fps" are taken.
            const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            def = FindLong(Defs, name);
            if (!def) throw UsageError(Of, "unknown option '--" + name + "'");
            if (eq != std::string::npos) {
                if (!def->takesValue) throw UsageError(Of, "option '--" + name + "' takes no value");
                value = arg.substr(eq + 1);
                // Kept apart from the value itself, because "--title=" is a given, empty value and
                // must not swallow the next argument.
                hasValue = true;
            }
        } else {
            def = FindShort(Defs, arg[1]);
            if (!def) throw UsageError(Of, "unknown option '" + arg.substr(0, 2) + "'");
            // Everything after the letter is the value: "-r30" gives "30", and "-r=30" gives
            // "=30", which ParseRate refuses. Flags cannot be bundled: "-qk" fails here because -q
            // takes no value.
            if (arg.size() > 2) {
                if (!def->takesValue) throw UsageError(Of, "option '" + arg.substr(0, 2) + "' takes no value");
                value = arg.substr(2);
                hasValue = true;
            }
        }
        if (def->takesValue && !hasValue) {
            // The message names the long form even when the letter was typed, since def holds
            // both.
            if (i + 1 >= argc) throw UsageError(Of, std::string("option '--") + def->name + "' needs a value");
            // The next argument is taken whatever it looks like, so "-o -" works and a value may
            // start with a dash. Advancing i keeps the loop from reading it again as an option or
            // operand.
            value = argv[++i];
        }
        // Stores the table's name, not the typed one: "-r 30" arrives as "framerate" with "30".
        Opts.push_back({def->name, value});
    }
}

// A rate: a decimal number ("25", "29.97", "inf") or a fraction ("30000/1001").
// Whether it is usable is decided when the output is opened.
double ParseRate(Command Of, const std::string &Text) {
    const char *s = Text.c_str();
    char *end = nullptr;
    double value = std::strtod(s, &end);
    // strtod leaves end at the start when it finds no number, which is how text such as "abc" or
    // "" is told from a real 0.
    bool ok = end != s;
    if (ok && *end == '/') {
        const char *d = end + 1;
        // Reuses end, so the one test for trailing text below serves both forms. "30000/1001"
        // gives about 29.97; "25/" fails because no second number is read, and "25/1/2" because
        // end stops at the second '/'.
        const double den = std::strtod(d, &end);
        ok = end != d;
        value /= den;
    }
    // Checks the syntax alone. Negative, zero and infinite rates pass through to the caller.
    if (!ok || *end != '\0')
        throw UsageError(Of, "'" + Text + "' is not a rate (a number such as 25 or 29.97, or 30000/1001)");
    return value;
}

// A positive, finite number of seconds.
double ParseSeconds(Command Of, const std::string &Text) {
    char *end = nullptr;
    const double value = std::strtod(Text.c_str(), &end);
    // Written as !(value > 0) so that NaN, for which every ordered comparison is false, is refused
    // along with zero and negatives. The isfinite test refuses "inf" and numbers too large for a
    // double, such as "1e999". The test of *end refuses trailing text such as "5s".
    if (Text.empty() || *end != '\0' || !(value > 0) || !std::isfinite(value))
        throw UsageError(Of, "'" + Text + "' is not a positive number of seconds");
    return value;
}

// Reads the whole of Begin to Stop as a decimal integer. strtoll is not told where Stop is, so the
// text must lie in a NUL-terminated buffer, and the character at Stop must be one that ends a
// number. Out is written on success alone.
bool ParseInt32(const char *Begin, const char *Stop, int32_t &Out) {
    // Without this an empty range would pass as 0: strtoll leaves end at Begin, which equals Stop.
    // It is what refuses "x480" and "640x".
    if (Begin == Stop) return false;
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    const long long value = std::strtoll(Begin, &end, 10);
    // end must land exactly on Stop, so "12a" is refused, and so is a number that runs past it.
    // The limits are checked in the wider type, before the cast could change the value.
    if (end != Stop || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    Out = static_cast<int32_t>(value);
    return true;
}

// WIDTHxHEIGHT, two whole numbers. Whether the library takes them is
// decided when the output is opened.
void ParseSize(Command Of, const std::string &Text, int32_t &Width, int32_t &Height) {
    // Splits at the first x. For "640x480" it is at 3: the width is read from 0 to 3 and the
    // height from 4 to the end. "640x480x2" fails, because the height stops at the second x. Zero
    // and negative numbers pass.
    const size_t x = Text.find_first_of("xX");
    const char *s = Text.c_str();
    if (x == std::string::npos || !ParseInt32(s, s + x, Width) || !ParseInt32(s + x + 1, s + Text.size(), Height))
        throw UsageError(Of, "'" + Text + "' is not a size (WIDTHxHEIGHT, such as 640x480)");
}

// The video size of encode: WIDTHxHEIGHT, or WIDTH alone (height from the
// first picture's aspect).
void ParseFitSize(const std::string &Text, int32_t &Width, int32_t &Height) {
    const char *s = Text.c_str();
    // A width alone, so "1920" gives 1920 and 0, the pair that Options defines as taking the
    // height from the first picture. "0" or "-5" falls through to ParseSize, which refuses it for
    // having no x.
    if (Text.find_first_of("xX") == std::string::npos && ParseInt32(s, s + Text.size(), Width) && Width > 0) {
        Height = 0;
        return;
    }
    // Caught and thrown again so that the message offers both forms that encode accepts; the text
    // of ParseSize, shared with demo, mentions WIDTHxHEIGHT alone.
    try {
        ParseSize(Command::Encode, Text, Width, Height);
    } catch (const UsageError &) {
        throw UsageError(Command::Encode, "'" + Text + "' is not a size (WIDTHxHEIGHT such as 1920x1080, or a width such as 1920)");
    }
    // Zero has a meaning in Options, so it must not come from the user: "1920x0" would read as a
    // width alone and "0x0" as no size given.
    if (Width <= 0 || Height <= 0)
        throw UsageError(Command::Encode, "'" + Text + "' is not a size: width and height must be positive");
}

// A colour by name ("white", "DarkSlateGray") or as hexadecimal RRGGBB
// ("#1e90ff", "0x1e90ff"), as FFmpeg reads colours.
void ParseColour(const std::string &Text, uint8_t Rgb[3]) {
    // av_parse_color writes four bytes, the last being alpha, so it needs a buffer of its own
    // rather than the three bytes of Rgb.
    uint8_t rgba[4];
    // The length -1 tells FFmpeg to read up to the terminating NUL. On failure the function throws
    // before Rgb is touched.
    if (Text.empty() || av_parse_color(rgba, Text.c_str(), -1, nullptr) < 0)
        throw UsageError(Command::Encode, "'" + Text + "' is not a colour (a name such as white, or #RRGGBB)");
    std::memcpy(Rgb, rgba, 3);
}

// encode --jobs: a count of threads, 1 to 256.
int ParseJobs(const std::string &Text) {
    const char *s = Text.c_str();
    int32_t jobs = 0;
    // The lower limit also keeps 0 free, which in Options means that no count was given.
    if (!ParseInt32(s, s + Text.size(), jobs) || jobs < 1 || jobs > 256)
        throw UsageError(Command::Encode, "'" + Text + "' is not a count of threads (1 to 256)");
    return jobs;
}

// The encoder and muxer settings common to encode and demo; false when
// G is not one of them. Their values are the library's to judge.
bool ParseSetting(Command Of, const Given &G, Options &O) {
    // Each plain setting overwrites its field, so the last of several wins. An empty value, as in
    // "--codec=", leaves the field looking as if the option had not been given.
    if (G.name == "codec") O.codec = G.value;
    else if (G.name == "crf") O.crf = G.value;
    else if (G.name == "preset") O.preset = G.value;
    else if (G.name == "gop") O.gop = G.value;
    else if (G.name == "bitrate") O.bitrate = G.value;
    else if (G.name == "pix-fmt") O.pixFmt = G.value;
    else if (G.name == "title") O.title = G.value;
    else if (G.name == "comment") O.comment = G.value;
    else if (G.name == "artist") O.artist = G.value;
    else if (G.name == "creation-time") O.creationTime = G.value;
    else if (G.name == "format") O.format = G.value;
    else if (G.name == "audio") O.audio = G.value;
    else if (G.name == "option") {
        // The key must not be empty, but the value may be: "a=" passes and "=b" does not. Further
        // '=' signs belong to the value.
        const size_t eq = G.value.find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError(Of, "'" + G.value + "' is not KEY=VALUE (such as movflags=+faststart)");
        // Stored whole and appended, unlike the other settings, so repeated options all survive in
        // their order.
        O.settings.push_back(G.value);
    } else {
        // Tells the caller that the name is not a shared setting and is its own to handle.
        return false;
    }
    return true;
}

// The settings that contradict each other.
void CheckSettings(Command Of, const Options &O) {
    // Looks at the dedicated options alone; a codec or format given through -O stays in settings
    // and is not compared. Runs after all options are read, so their order does not matter.
    if (O.raw && !O.codec.empty()) throw UsageError(Of, "--raw and --codec exclude each other");
    if (O.raw && !O.format.empty()) throw UsageError(Of, "--raw and --format exclude each other");
}

// Works in two passes: the loop fills O, then the checks below compare the finished fields. A
// check placed inside the loop would depend on the order in which the options were typed.
void ParseEncode(int argc, const char *const *argv, Options &O) {
    std::vector<Given> opts;
    // Operands go straight into O.inputs, so the pictures keep their command-line order.
    Split(Command::Encode, EncodeOptions, argc, argv, opts, O.inputs);
    // O.rate starts at 25.0, so its value cannot show whether the user typed "--fps 25" or
    // nothing; the --fit-audio check needs to know.
    bool rateGiven = false;
    for (const Given &g : opts) {
        // Shared settings first; what remains in the chain belongs to encode.
        if (ParseSetting(Command::Encode, g, O)) continue;
        if (g.name == "output") O.output = g.value;
        else if (g.name == "fps" || g.name == "framerate") {
            O.rate = ParseRate(Command::Encode, g.value);
            rateGiven = true;
        } else if (g.name == "size") ParseFitSize(g.value, O.fitWidth, O.fitHeight);
        else if (g.name == "background") ParseColour(g.value, O.background);
        else if (g.name == "keep-going") O.keepGoing = true;
        else if (g.name == "fit-audio") O.fitAudio = true;
        else if (g.name == "jobs") O.jobs = ParseJobs(g.value);
        else if (g.name == "verbose") O.verbose = true;
        else if (g.name == "raw") O.raw = true;
        else if (g.name == "quiet") O.quiet = true;
        else if (g.name == "workers") {
            const char *v = g.value.c_str();
            // At least 1, since 0 in O.workers means that no cluster was asked for, which the
            // checks below rely on.
            if (!ParseInt32(v, v + g.value.size(), O.workers) || O.workers < 1 || O.workers > 4096)
                throw UsageError(Command::Encode, "'" + g.value + "' is not a number of workers (1 to 4096)");
        } else if (g.name == "scheduler") {
            // An empty string means no scheduler, so without this "--scheduler=" would be taken as
            // not given and the request would be lost.
            if (g.value.empty()) throw UsageError(Command::Encode, "--scheduler needs an address (tcp://HOST:PORT)");
            O.scheduler = g.value;
        } else if (g.name == "help") O.help = true;
    }
    // Before the checks, so that "encode --help" needs neither input nor output. Unknown options
    // and malformed values have already thrown by now, even with --help.
    if (O.help) return;
    CheckSettings(Command::Encode, O);
    if (O.fitAudio && O.audio.empty())
        throw UsageError(Command::Encode, "--fit-audio needs a sound track (--audio FILE)");
    // Both would set the rate: --fit-audio derives it from the length of the sound track. An
    // explicit --fps 25 conflicts too, although it equals the default.
    if (O.fitAudio && rateGiven) throw UsageError(Command::Encode, "--fit-audio and --fps exclude each other");
    if (O.workers > 0 && !O.scheduler.empty())
        throw UsageError(Command::Encode, "--workers and --scheduler exclude each other");
    // Compares the colour, not whether the option was given, so "--background black" is accepted
    // together with --workers.
    const bool black = O.background[0] == 0 && O.background[1] == 0 && O.background[2] == 0;
    // Testing fitWidth is enough to detect --size, because ParseFitSize either leaves a positive
    // width or throws.
    if ((O.workers > 0 || !O.scheduler.empty()) && (O.fitWidth > 0 || O.output == "-" || !black || !O.audio.empty()))
        throw UsageError(Command::Encode, "--workers and --scheduler record to a file, at the pictures' own size, "
                                          "transparent parts over black, without a sound track (not with --size, --background, --audio or OUT -)");
    // Last, so that contradicting options are reported ahead of a missing output or input.
    if (O.output.empty()) throw UsageError(Command::Encode, "no output given (-o OUT)");
    if (O.inputs.empty()) throw UsageError(Command::Encode, "no input given");
}

void ParseDemo(int argc, const char *const *argv, Options &O) {
    std::vector<Given> opts;
    std::vector<std::string> operands;
    // Operands are collected apart, because demo takes exactly one, the output; they are counted
    // once --help has been dealt with.
    Split(Command::Demo, DemoOptions, argc, argv, opts, operands);
    for (const Given &g : opts) {
        if (ParseSetting(Command::Demo, g, O)) continue;
        // Parsed at once, so a bad value stops the command even if a later repeat would have
        // replaced it.
        if (g.name == "seconds") O.seconds = ParseSeconds(Command::Demo, g.value);
        else if (g.name == "size") ParseSize(Command::Demo, g.value, O.width, O.height);
        else if (g.name == "fps" || g.name == "framerate") O.rate = ParseRate(Command::Demo, g.value);
        else if (g.name == "raw") O.raw = true;
        else if (g.name == "quiet") O.quiet = true;
        else if (g.name == "help") O.help = true;
    }
    // Leaves before the operands are counted, so "demo --help" works without OUT.
    if (O.help) return;
    CheckSettings(Command::Demo, O);
    if (operands.empty()) throw UsageError(Command::Demo, "no output given");
    if (operands.size() > 1) throw UsageError(Command::Demo, "more than one output given");
    // May be "-", which Split hands over as an operand.
    O.output = operands[0];
}

void ParseEncoders(int argc, const char *const *argv, Options &O) {
    std::vector<Given> opts;
    std::vector<std::string> operands;
    Split(Command::Encoders, EncodersOptions, argc, argv, opts, operands);
    for (const Given &g : opts) {
        if (g.name == "all") O.allEncoders = true;
        else if (g.name == "help") O.help = true;
    }
    // Operands are refused here because Split accepts them for every command; with --help they are
    // ignored.
    if (!O.help && !operands.empty()) throw UsageError(Command::Encoders, "'" + operands[0] + "' is not expected");
}

}  // namespace

// Takes argv as main receives it: argv[0] is the program and argv[1] must be the command, so
// options placed before it are reported as an unknown command. Errors leave as UsageError, which
// carries the command whose usage applies.
Options ParseArguments(int argc, const char *const *argv) {
    Options o;
    if (argc < 2) throw UsageError(Command::None, "no command given");
    const std::string first = argv[1];
    // The command stays None, which selects the general text in HelpText. Help for one command
    // comes from its own parser instead.
    if (first == "--help" || first == "-h") {
        o.help = true;
        return o;
    }
    // Returns without looking at the arguments after it.
    if (first == "--version") {
        o.command = Command::Version;
        return o;
    }
    if (first == "encode") {
        // Set here because the parsers do not set it; the caller needs it together with help to
        // pick the right text.
        o.command = Command::Encode;
        // Skips the program and the command, so that Split sees options and operands alone. argc -
        // 2 is at least 0, thanks to the check at the top.
        ParseEncode(argc - 2, argv + 2, o);
    } else if (first == "demo") {
        o.command = Command::Demo;
        ParseDemo(argc - 2, argv + 2, o);
    } else if (first == "encoders") {
        o.command = Command::Encoders;
        ParseEncoders(argc - 2, argv + 2, o);
    } else {
        throw UsageError(Command::None, "unknown command '" + first + "'");
    }
    return o;
}

// Returns string literals, which live as long as the program and must not be freed. The same usage
// lines open the texts in HelpText, so a change to a command's syntax has to be made in both.
const char *UsageText(Command Of) {
    switch (Of) {
        case Command::Encode:
            return "usage: tormel encode -o OUT [OPTION]... INPUT...\n";
        case Command::Demo:
            return "usage: tormel demo OUT [--seconds N] [--size WxH] [--fps RATE] [--raw] [SETTING]... [--quiet]\n";
        case Command::Encoders:
            return "usage: tormel encoders [--all]\n";
        // Covers None and also Version, which has no usage of its own. It repeats the lines of the
        // three commands above, so keep them in step.
        default:
            return "usage: tormel encode -o OUT [OPTION]... INPUT...\n"
                   "       tormel demo OUT [--seconds N] [--size WxH] [--fps RATE] [--raw] [SETTING]... [--quiet]\n"
                   "       tormel encoders [--all]\n"
                   "       tormel --version | --help | COMMAND --help\n";
    }
}

// Adjacent literals join into one string, so each line needs its own "\n". Options, defaults and
// limits are written out by hand: a change to the tables, to the initial values in Options or to a
// range check does not show here by itself.
const char *HelpText(Command Of) {
    switch (Of) {
        case Command::Encode:
            return "usage: tormel encode -o OUT [OPTION]... INPUT...\n"
                   "\n"
                   "Records pictures as the frames of a video, in the order given. Each INPUT\n"
                   "is an image file (any still-image format FFmpeg decodes: PNG, JPEG, BMP,\n"
                   "PPM/PGM, TIFF, ...), a folder, which gives its image files in natural\n"
                   "order (img2 before img10), or -, which reads names of files and folders\n"
                   "from standard input, one a line. An INPUT with *, ? or [ that names no\n"
                   "file is a pattern ('photos/*.jpg', quoted so that the shell leaves it):\n"
                   "the files and folders it matches, in natural order.\n"
                   "\n"
                   "Pictures are recorded as they are meant to be shown: turned as their\n"
                   "EXIF orientation says, transparent parts over the background colour.\n"
                   "The first picture sets the video's size unless --size is given; an odd\n"
                   "width or height is kept where the encoder codes it (MJPEG, FFV1, VP9,\n"
                   "4:4:4, ...), else made even by repeating the last column or row, with a\n"
                   "notice (-O pad=0 refuses it). A picture of another size is scaled to fit,\n"
                   "aspect kept, the rest black.\n"
                   "OUT is written only once the first picture has been read, and never when\n"
                   "it is one of the inputs. An unreadable or damaged image stops the command\n"
                   "with status 1 (the pictures before it are kept in a finished OUT), unless\n"
                   "--keep-going is given. At the end the file is read back: the summary line\n"
                   "gives its pictures, duration and rate as written.\n"
                   "\n"
                   "OUT - writes the video to standard output, and a FIFO or a socket as OUT is\n"
                   "written the same way: front to back, in the container --format names, else\n"
                   "the one of OUT's extension, else Matroska (MP4 and MOV become fragmented;\n"
                   "AVI cannot be written so). Messages and the summary line go to standard\n"
                   "error then, and the summary gives what the library accepted and wrote,\n"
                   "since such an output cannot be read back. A reader that stops early ends\n"
                   "the command with status 1 and the reason (Broken pipe).\n"
                   "\n"
                   "  -o, --output OUT     the video file; its extension picks the container\n"
                   "                       (MPEG program stream when FFmpeg does not know it);\n"
                   "                       - for standard output\n"
                   "  --format NAME        the container by FFmpeg's name (matroska, mpegts, mp4,\n"
                   "                       webm, nut, ...), whatever OUT's extension\n"
                   "  --fps RATE           pictures per second (default 25; 29.97 or 30000/1001);\n"
                   "  -r, --framerate RATE the same\n"
                   "  --size WxH           the video's size; every picture is scaled to fit,\n"
                   "                       aspect kept, the rest black\n"
                   "  --size W             the width W, the height from the first picture's aspect\n"
                   "                       (to the nearest even number, as -O size=W gives it)\n"
                   "  --background COLOUR  the colour under transparent pixels: a name (white)\n"
                   "                       or #RRGGBB (default black)\n"
                   "  -k, --keep-going     skip unreadable images, with a notice for each and\n"
                   "                       their count in the summary\n"
                   "  --audio FILE         a sound track: the audio of FILE (MP3, WAV, FLAC, Ogg,\n"
                   "                       M4A...), cut or filled with silence to the pictures'\n"
                   "                       length (-O audio_length=audio|longest otherwise;\n"
                   "                       -O audio_codec=NAME|copy, -O audio_bitrate=N)\n"
                   "  --fit-audio          each picture lasts the sound track's length divided by\n"
                   "                       the number of pictures (an exact rate; not with --fps)\n"
                   "  -j, --jobs N         read, turn and fit pictures on N threads ahead of the\n"
                   "                       encoder (default half the cores, at least 2); at most\n"
                   "                       2 x N pictures are held at once\n"
                   "  -v, --verbose        after the summary, where the time went: decoding,\n"
                   "                       turning and fitting (the threads' time), recording\n"
                   "  --raw                an AVI of uncompressed pictures, whatever OUT's extension\n"
                   "  -q, --quiet          no progress bar, no summary line\n"
                   "  --workers N          encode on N worker processes of a Dask cluster on\n"
                   "                       this machine, in segments of whole GOPs joined into\n"
                   "                       OUT (the same bytes whatever N); needs Python's\n"
                   "                       tormel package with python3-distributed\n"
                   "  --scheduler ADDRESS  the same on an existing Dask cluster\n"
                   "                       (tcp://HOST:PORT); the workers read the images by\n"
                   "                       their names, so they must see the same files\n"
                   "  -h, --help           this help\n"
                   "\n"
                   "Encoder and container settings (by default the library's own):\n"
                   "  --codec NAME         the encoder by FFmpeg's name for it (libx264, mpeg4,\n"
                   "                       libvpx-vp9, ...), instead of the container's default\n"
                   "  --crf N              constant quality, lower is better (libx264 0 to 51,\n"
                   "                       default 21; libx265, libvpx, libvpx-vp9,\n"
                   "                       libaom-av1, libsvtav1 their own scales)\n"
                   "  --preset NAME        the encoder's speed preset (libx264: ultrafast to\n"
                   "                       veryslow; default veryslow)\n"
                   "  --gop N              a key picture at least every N pictures (default\n"
                   "                       about ten seconds of pictures)\n"
                   "  --bitrate RATE       bits per second, such as 2M or 800k, instead of the\n"
                   "                       encoder's constant quality (not with --crf)\n"
                   "  --pix-fmt NAME       the encoder's pixel format (yuv420p, yuv444p, ...)\n"
                   "  --title TEXT, --comment TEXT, --artist TEXT\n"
                   "                       the container's tags (UTF-8); -O tag.NAME=TEXT for others\n"
                   "  --creation-time TIME the date and time of the recording: now, or\n"
                   "                       2024-05-01T12:00:00Z (without Z local time)\n"
                   "  -O, --option KEY=VALUE  any other option of the encoder or the muxer\n"
                   "                       (movflags=+faststart, x264-params=..., threads=2),\n"
                   "                       or of the library (format=NAME, fit_rate=0, encoders=K,\n"
                   "                       q=N: a fixed quantiser for mpeg4, mpeg2video, mjpeg);\n"
                   "                       repeatable. An option that is unknown or refused\n"
                   "                       stops the command with the library's reason.\n";
        // The defaults named here, 5 seconds, 640x480 and a rate of 25, repeat the initial values
        // in Options.
        case Command::Demo:
            return "usage: tormel demo OUT [--seconds N] [--size WxH] [--fps RATE] [--raw] [SETTING]... [--quiet]\n"
                   "\n"
                   "Records a built-in animated test pattern (a moving gradient, a bouncing\n"
                   "square and the frame number) of N seconds, N x RATE pictures.\n"
                   "\n"
                   "  --seconds N   length in seconds (default 5)\n"
                   "  --size WxH    picture size (default 640x480; an odd one padded if need be)\n"
                   "  --fps RATE    pictures per second (default 25); -r, --framerate the same\n"
                   "  --raw         an AVI of uncompressed pictures, whatever OUT's extension\n"
                   "  -q, --quiet   no progress bar, no summary line\n"
                   "  -h, --help    this help\n"
                   "\n"
                   "--format, --codec, --crf, --preset, --gop, --bitrate, --pix-fmt, --title,\n"
                   "--comment, --artist, --creation-time, --audio and -O KEY=VALUE as for encode,\n"
                   "OUT -\n"
                   "for standard output too (tormel encode --help).\n";
        case Command::Encoders:
            return "usage: tormel encoders [--all]\n"
                   "\n"
                   "Lists the video encoders of the installed FFmpeg, one a line: the short\n"
                   "name that --codec takes, then the long name; \"[hardware]\" marks an\n"
                   "encoder that needs a device (a GPU, a media engine) to open.\n"
                   "\n"
                   "  --all       every encoder, with its kind (video, audio, subtitle) between\n"
                   "              the names\n"
                   "  -h, --help  this help\n";
        // Reached for None, as a plain "--help" leaves it, and for Version.
        default:
            return "usage: tormel encode -o OUT [OPTION]... INPUT...\n"
                   "       tormel demo OUT [--seconds N] [--size WxH] [--fps RATE] [--raw] [SETTING]... [--quiet]\n"
                   "       tormel encoders [--all]\n"
                   "       tormel --version | --help | COMMAND --help\n"
                   "\n"
                   "Turns pictures into a video file with libtormel.\n"
                   "\n"
                   "  encode     record image files and folders of images\n"
                   "  demo       record a built-in animated test pattern\n"
                   "  encoders   list the encoders of the installed FFmpeg\n"
                   "  --version  the library's interface version and the FFmpeg versions\n"
                   "\n"
                   "Exit status: 0 done, 1 failed (the message says why), 2 wrong command line,\n"
                   "128 + the signal's number when SIGINT (130), SIGTERM (143) or SIGHUP (129)\n"
                   "stopped it; the file is then finished with the pictures recorded so far.\n";
    }
}

}  // namespace tormel_cli
