// Why writing a file failed, from what the command can find out itself
// after the library gave up.
#ifndef TORMEL_CLI_WRITE_CAUSE_H
#define TORMEL_CLI_WRITE_CAUSE_H

#include <string>

namespace tormel_cli {

// Looks at the file Path and its folder after a failed write: the free
// space of the folder's file system, the process's file size limit, whether
// the file is still there. Returns the cause in words ("no space left on
// the device: ..."), or an empty string when none of these explains it.
std::string WriteFailureCause(const std::string &Path);

}  // namespace tormel_cli

#endif
