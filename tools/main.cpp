// tormel: pictures to a video file from the shell.
#include <cstdio>
#include <exception>
#include <new>

#include "commands.h"
#include "interrupts.h"
#include "options.h"
#include "progress.h"

extern "C" {
#include <libavutil/log.h>
}

using namespace tormel_cli;

int main(int argc, char **argv) {
    // The command names every failure and its cause itself; FFmpeg's own
    // lines (even at error level, muxers report routine buffering) would
    // bury them.
    av_log_set_level(AV_LOG_QUIET);
    CatchInterrupts();
    try {
        const Options o = ParseArguments(argc, argv);
        if (o.help) {
            std::fputs(HelpText(o.command), stdout);
            return StatusDone;
        }
        switch (o.command) {
            case Command::Encode:
                return RunEncode(o);
            case Command::Demo:
                return RunDemo(o);
            case Command::Encoders:
                return RunEncoders(o);
            case Command::Version:
                return RunVersion();
            case Command::None:
                break;
        }
        std::fputs(UsageText(Command::None), stderr);
        return StatusUsage;
    } catch (const UsageError &e) {
        std::fprintf(stderr, "tormel: %s\n%s", e.what(), UsageText(e.of));
        return StatusUsage;
    } catch (const std::bad_alloc &) {
        PrintError("out of memory");
        return StatusFailed;
    } catch (const std::exception &e) {
        PrintError(e.what());
        return StatusFailed;
    }
}
