// Runs the `ttsremote` executable of this build as a person would, and keeps what it printed.
#pragma once

#include <string>
#include <vector>

namespace ttsremote::test {

struct HostRun {
  int status = -1;  // the exit status; 128 + the signal when a signal ended it
  std::string out;
  std::string err;
};

// `arguments` follow the program's name; `program` defaults to this build's bin/ttsremote.
// With `standardOutput`, the program writes there (a device such as /dev/full) instead, and
// `out` stays empty.
HostRun runHost(const std::vector<std::string>& arguments, const std::string& program = "",
                const std::string& standardOutput = "");

// The lines of a text, without their line feeds.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace ttsremote::test
