// The library's C interface as the command uses it.
#ifndef TORMEL_CLI_RECORDING_H
#define TORMEL_CLI_RECORDING_H

#include <cstdint>
#include <string>
#include <vector>

#include "tormel/bitmap.hpp"

namespace tormel_cli {

// One video file being written: pictures get the numbers 0, 1, 2, ...
// The destructor finishes a file still open.
class Recording {
public:
    Recording() = default;
    ~Recording() { Finish(); }
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    // FFwFileName. False when the library refused (or Path is not UTF-8).
    bool Open(const std::string &Path, int32_t Width, int32_t Height, double Rate, bool Raw);
    // FFAddFrame with the next number. False when the picture was not
    // recorded; the file is then finished with the pictures before it.
    bool Add(tormel::Bitmap &Picture);
    // FFWriteFile, once.
    void Finish();

    int32_t pictures() const { return pictures_; }

private:
    bool open_ = false;
    int32_t pictures_ = 0;
};

// The long names of the installed FFmpeg's encoders, from FFGetCodec, in
// FFmpeg's order; encoders without a long name are left out.
std::vector<std::string> EncoderNames();

}  // namespace tormel_cli

#endif
