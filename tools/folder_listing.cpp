// Natural-order listing of a folder's image files.
#include "folder_listing.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace tormel_cli {

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

char Lower(char C) { return static_cast<char>(std::tolower(static_cast<unsigned char>(C))); }

// Compares the digit runs starting at A[i] and B[j] by value and moves both
// indices past them. Returns -1, 0 or 1; Zeros gets the difference in
// leading zeros (A's minus B's) for the tie-break.
int CompareNumbers(const std::string &A, size_t &i, const std::string &B, size_t &j, long &Zeros) {
    size_t za = i, zb = j;
    while (za < A.size() && A[za] == '0') ++za;
    while (zb < B.size() && B[zb] == '0') ++zb;
    size_t ea = za, eb = zb;
    while (ea < A.size() && IsDigit(A[ea])) ++ea;
    while (eb < B.size() && IsDigit(B[eb])) ++eb;
    if (Zeros == 0) Zeros = static_cast<long>(za - i) - static_cast<long>(zb - j);
    // Without leading zeros, a longer run is a larger number; runs of equal
    // length compare digit by digit.
    const size_t la = ea - za, lb = eb - zb;
    int result = la < lb ? -1 : la > lb ? 1 : 0;
    if (result == 0) {
        const int c = A.compare(za, la, B, zb, lb);
        result = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    i = ea;
    j = eb;
    return result;
}

}  // namespace

bool NaturalLess(const std::string &A, const std::string &B) {
    size_t i = 0, j = 0;
    long zeros = 0;
    while (i < A.size() && j < B.size()) {
        if (IsDigit(A[i]) && IsDigit(B[j])) {
            const int c = CompareNumbers(A, i, B, j, zeros);
            if (c != 0) return c < 0;
            continue;
        }
        const char a = Lower(A[i]), b = Lower(B[j]);
        if (a != b) return a < b;
        ++i;
        ++j;
    }
    if (i < A.size() || j < B.size()) return j < B.size();  // the shorter one first
    if (zeros != 0) return zeros < 0;
    return A < B;
}

bool HasImageExtension(const std::string &Name) {
    static const char *const Extensions[] = {
        "bmp", "dib", "dpx", "exr", "gif", "hdr", "j2c", "j2k", "jfif", "jls", "jp2", "jpe", "jpeg", "jpg", "jxl",
        "pam", "pbm", "pcx", "pfm", "pgm", "pgmyuv", "png", "pnm", "ppm", "qoi", "ras", "sgi", "sun", "tga", "tif",
        "tiff", "webp", "xbm", "xwd"};
    const size_t dot = Name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = Name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), Lower);
    for (const char *e : Extensions)
        if (ext == e) return true;
    return false;
}

bool ListImages(const std::string &Folder, std::vector<std::string> &Paths, std::string &Why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || !HasImageExtension(name)) continue;
        // A name whose type cannot be told (a link in a loop, or to nothing)
        // is listed: reading it then fails, and the run reports it as it
        // does every other unreadable image.
        std::error_code typeError;
        if (!it->is_regular_file(typeError) && !typeError) continue;
        names.push_back(name);
    }
    if (ec) {
        Why = ec.message();
        return false;
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    const std::string prefix = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
    for (const std::string &n : names) Paths.push_back(prefix + n);
    return true;
}

}  // namespace tormel_cli
