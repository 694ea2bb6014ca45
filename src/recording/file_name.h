// The check of an output file's name.
#ifndef TORMEL_FILE_NAME_H
#define TORMEL_FILE_NAME_H

#include <string>

namespace tormel {

// False when the last component of the UTF-8 path Path is "." followed by
// the name's own extension ("..avi", ".."); true otherwise.
bool NameAccepted(const std::string &Path);

}  // namespace tormel

#endif
