// The options a local file is opened with.
#include "local_input.h"

#include <new>

namespace tormel_cli {

tormel::InputContextPtr OpenLocalInput(const std::string &Path, int (*Stop)(void *), int &Status, void *StopOpaque) {
    // Without its options the file is not opened at all.
    AVDictionary *options = nullptr;
    AVFormatContext *opened = nullptr;
    if (av_dict_set(&options, "protocol_whitelist", "file", 0) < 0 ||
        av_dict_set(&options, "pattern_type", "none", 0) < 0 || !(opened = avformat_alloc_context())) {
        av_dict_free(&options);
        throw std::bad_alloc();
    }
    opened->interrupt_callback.callback = Stop;
    opened->interrupt_callback.opaque = StopOpaque;
    const std::string url = "file:" + Path;
    // On failure avformat_open_input frees the context and sets it to null.
    Status = avformat_open_input(&opened, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    return tormel::InputContextPtr(opened);
}

}  // namespace tormel_cli
