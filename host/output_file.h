// Files the host writes besides its standard output (`--picture FILE.svg`): checked before
// anything runs, so that a path that cannot be written costs no call, and written at the end,
// each failure with the system's reason.
#pragma once

#include <string>
#include <string_view>

namespace ttsremote::host {

// Throws UsageError ("cannot write the picture to PATH: Permission denied") when the file cannot
// be opened for writing. Leaves an existing file as it is and creates none.
void checkOutputFile(const std::string& path, std::string_view what);

// Replaces the file's content; throws std::runtime_error in the same words when it cannot.
void writeOutputFile(const std::string& path, std::string_view what, std::string_view content);

}  // namespace ttsremote::host
