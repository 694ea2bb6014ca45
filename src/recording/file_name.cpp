/*
 * Cuts the path after its last slash, then at the last dot: "..avi" yields ".avi" and is refused,
 * ".avi" passes.
 */
#include "file_name.h"

namespace tormel {

bool NameAccepted(const std::string &Path) {
    const size_t slash = Path.rfind('/');
    const std::string last = slash == std::string::npos ? Path : Path.substr(slash + 1);
    const size_t dot = last.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : last.substr(dot);
    return last != "." + ext;
}

}  // namespace tormel
