// What the command can add to the library's reason for a failed write:
// what only the process and the file system know.
#ifndef TORMEL_CLI_WRITE_CAUSE_H
#define TORMEL_CLI_WRITE_CAUSE_H

#include <string>

namespace tormel_cli {

// Looks at the file Path after a failed or doubtful write: whether it is
// still there, and the process's file size limit (the library only sees
// "File too large"). Returns the cause in words ("the file reached this
// process's file size limit (ulimit -f, 307.2 kB)"), or an empty string
// when neither explains it.
std::string WriteFailureCause(const std::string &Path);

}  // namespace tormel_cli

#endif
