// `ttsremote snapshot`: the real desktop's window list, read through the desktop probe of the
// platform's own backend (core/platform/probe.h), printed as a table, or with `json` as a desktop
// file that `simulate --desktop` takes. Without a probe library there is nothing to read.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "exit_status.h"
#include "probe.h"

namespace ttsremote::host {

// The window list as `snapshot` prints it without --json: the screen and the cursor, then one
// row per window, front to back. Names are shown escaped.
void printSnapshotTable(const probe::Snapshot& snapshot, std::ostream& out);

// Returns an exit status (kExitDone, or kExitNotLoaded when there is no real desktop to read).
// With `picturePath`, the same window list is also drawn there as SVG.
int runSnapshot(bool json, const std::string& picturePath, std::ostream& out, std::ostream& err);

}  // namespace ttsremote::host
