// `ttsremote snapshot`: the real desktop's window list, read through the platform's own backend,
// printed as a table, or with `json` as a desktop file that `simulate --desktop` takes.
// Each platform with a real backend has its own file; snapshot_none.cpp stands for the others.
#pragma once

#include <ostream>

#include "exit_status.h"

namespace ttsremote::host {

// Returns an exit status (kExitDone, or kExitNotLoaded when there is no real desktop to read).
int runSnapshot(bool json, std::ostream& out, std::ostream& err);

}  // namespace ttsremote::host
