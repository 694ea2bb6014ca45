// A new file beside another, for bytes that take the other's name only
// once they are complete.
#ifndef TORMEL_FILE_BESIDE_H
#define TORMEL_FILE_BESIDE_H

#include <string>

namespace tormel {

// Creates a new empty file named Path + ".part-" + a number unique in this
// machine's processes + Suffix, with the permissions an ordinary new file
// gets (0666 less the umask). Returns its descriptor (open for writing) with
// its name in Out, or a negative errno value.
int CreateBeside(const std::string &Path, const std::string &Suffix, std::string &Out);

}  // namespace tormel

#endif
