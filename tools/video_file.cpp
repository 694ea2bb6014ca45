// The calls into the library's Writer.
#include "video_file.h"

namespace tormel_cli {

// The result is false in every case, so a catch block can store the reason and fail in one
// statement.
bool VideoFile::Failed(const tormel::Error &E) {
    reason_ = E.what();
    if (reason_.empty()) reason_ = "the library gave no reason (code " + std::to_string(E.code()) + ")";
    return false;
}

bool VideoFile::Open(const std::string &Path, int32_t Width, int32_t Height, double Rate, const std::string &Options) {
    // Finishing does not reset writer_, so one object records one file; after a refused open it is
    // still empty and another try is possible.
    if (writer_) {
        reason_ = "a file is open already";
        return false;
    }
    try {
        if (exact_)
            writer_.emplace(Path, Width, Height, *exact_, Options);
        else
            writer_.emplace(Path, Width, Height, Rate, Options);
        return true;
    } catch (const tormel::Error &e) {
        return Failed(e);
    }
}

bool VideoFile::OpenStream(const std::string &Path, int32_t Width, int32_t Height, double Rate,
                           const std::string &Options) {
    if (writer_) {
        reason_ = "a file is open already";
        return false;
    }
    // Held on the heap because the sink keeps a pointer to it: moving the unique_ptr into stream_
    // later leaves that address unchanged. If the writer refuses, this local closes the descriptor
    // it opened.
    std::unique_ptr<StreamOutput> stream(new StreamOutput);
    std::string why;
    if (!stream->Open(Path, why)) {
        reason_ = "cannot open it: " + why;
        return false;
    }
    try {
        if (exact_)
            writer_.emplace(stream->sink(), Width, Height, *exact_, Options);
        else
            writer_.emplace(stream->sink(), Width, Height, Rate, Options);
    } catch (const tormel::Error &e) {
        return Failed(e);
    }
    stream_ = std::move(stream);
    return true;
}

bool VideoFile::Add(const tormel::Bitmap &Picture) {
    if (!writer_ || finished_) {
        reason_ = "no file is open";
        return false;
    }
    // Every depth other than 32 is passed as 24-bit BGR.
    const tormel_pixel_format format = Picture.bitsPerPixel() == 32 ? TORMEL_BGRA : TORMEL_BGR24;
    try {
        writer_->write(Picture.row(0), static_cast<std::ptrdiff_t>(Picture.stride()), format, Picture.width(),
                       Picture.height());
    } catch (const tormel::Error &e) {
        return Failed(e);
    }
    // Reached only when write did not throw, so a refused picture is not counted.
    ++pictures_;
    return true;
}

bool VideoFile::Finish() {
    if (!writer_ || finished_) return true;
    // Set before the attempt, so a finish that throws is not repeated: the first call returns
    // false, later ones true.
    finished_ = true;
    try {
        writer_->finish();
        return true;
    } catch (const tormel::Error &e) {
        // Closed: a failed write closed it, and its reason is kept.
        return e.code() == TORMEL_E_CLOSED || Failed(e);
    }
}

tormel_info VideoFile::info() const {
    if (writer_) return writer_->info();
    tormel_info i = {};
    // The text fields must not be null, since callers may build strings from them before a writer
    // exists.
    i.container = i.encoder = i.pixel_format = "";
    return i;
}

}  // namespace tormel_cli
