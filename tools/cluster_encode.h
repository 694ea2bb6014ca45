// `tormel encode --workers N` and `--scheduler ADDRESS`: the recording
// encoded in segments on a Dask cluster by Python's tormel.distributed, the
// progress bar fed by the segments that came back.
#ifndef TORMEL_CLI_CLUSTER_ENCODE_H
#define TORMEL_CLI_CLUSTER_ENCODE_H

#include <string>
#include <vector>

#include "options.h"

namespace tormel_cli {

// Runs `python3 -m tormel.distributed` (the interpreter named by the
// environment variable TORMEL_PYTHON, else python3 on the PATH) for Files,
// with O's rate, settings (as for a local recording), --keep-going and the
// cluster; the library it loads is this one (TORMEL_LIBRARY, unless set).
// Prints the summary line or the reason of the failure. Returns the exit
// status.
int RunOnCluster(const Options &O, const std::vector<std::string> &Files);

}  // namespace tormel_cli

#endif
