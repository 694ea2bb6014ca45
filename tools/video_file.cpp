// The calls into the library's recorder.
#include "video_file.h"

namespace tormel_cli {

bool VideoFile::Failed() {
    reason_ = tormel_last_error();
    if (reason_.empty()) reason_ = "the library gave no reason (code " + std::to_string(tormel_last_error_code()) + ")";
    return false;
}

bool VideoFile::Open(const std::string &Path, int32_t Width, int32_t Height, double Rate, const std::string &Options) {
    if (recorder_) {
        reason_ = "a file is open already";
        return false;
    }
    if (tormel_open_fps(&recorder_, Path.c_str(), Width, Height, Rate, Options.c_str()) != TORMEL_OK) return Failed();
    return true;
}

bool VideoFile::OpenStream(const std::string &Path, int32_t Width, int32_t Height, double Rate,
                           const std::string &Options) {
    if (recorder_) {
        reason_ = "a file is open already";
        return false;
    }
    std::unique_ptr<StreamOutput> stream(new StreamOutput);
    std::string why;
    if (!stream->Open(Path, why)) {
        reason_ = "cannot open it: " + why;
        return false;
    }
    const tormel_sink sink = stream->sink();
    if (tormel_open_sink_fps(&recorder_, &sink, Width, Height, Rate, Options.c_str()) != TORMEL_OK) return Failed();
    stream_ = std::move(stream);
    return true;
}

bool VideoFile::Add(const tormel::Bitmap &Picture) {
    if (!recorder_ || finished_) {
        reason_ = "no file is open";
        return false;
    }
    const tormel_pixel_format format = Picture.bitsPerPixel() == 32 ? TORMEL_BGRA : TORMEL_BGR24;
    if (tormel_write(recorder_, Picture.row(0), static_cast<ptrdiff_t>(Picture.stride()), format, Picture.width(),
                     Picture.height(), TORMEL_NEXT_FRAME) != TORMEL_OK)
        return Failed();
    ++pictures_;
    return true;
}

bool VideoFile::Finish() {
    if (!recorder_ || finished_) return true;
    finished_ = true;
    const int status = tormel_finish(recorder_);
    // Closed: a failed write closed it, and its reason is kept.
    if (status == TORMEL_OK || status == TORMEL_E_CLOSED) return true;
    return Failed();
}

tormel_info VideoFile::info() const {
    tormel_info i = {};
    i.container = i.encoder = i.pixel_format = "";
    if (recorder_) tormel_get_info(recorder_, &i);
    return i;
}

}  // namespace tormel_cli
