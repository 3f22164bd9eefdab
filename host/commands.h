// The sub-commands of `ttsremote`. Each returns an exit status (exit_status.h) and throws
// UsageError, LoadError or sim::DesktopFileError for the one-line errors that main reports.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "plugins.h"

namespace ttsremote::host {

struct SimulateOptions {
  std::string desktopFile;  // empty: the built-in desktop
  bool noEditor = false;
  std::string scenario;     // empty: the default
  bool json = false;
  bool verbose = false;
  bool printDesktop = false;
  std::vector<std::string> words;  // PLUGIN ARG...
  std::vector<std::string> options;  // the command's own options, to say where they go
};

struct RunOptions {
  bool requireEditor = false;  // no call when the editor has no window on screen
  std::vector<std::string> words;  // PLUGIN ARG...
  std::vector<std::string> options;  // the command's own options, to say where they go
};

struct SimulatedCall;

int listCommand(const std::vector<std::string>& words, bool json, std::ostream& out);
// With `seen`, the call is also handed back as a picture draws it (picture.h); untouched when
// nothing ran (help).
int simulateCommand(const SimulateOptions& options, std::ostream& out, std::ostream& err,
                    SimulatedCall* seen = nullptr);
int runCommand(const RunOptions& options, std::ostream& out, std::ostream& err);

// Standard output through a buffer of the host's own while this lives, so that a write that
// fails (a full disk, a closed pipe) is known, with its reason, when the command ends.
class CheckedOutput : public std::streambuf {
 public:
  CheckedOutput();
  ~CheckedOutput() override;
  CheckedOutput(const CheckedOutput&) = delete;
  CheckedOutput& operator=(const CheckedOutput&) = delete;

  // `status`, or kExitBroken with one line on `err` when some of the output was not written.
  int finish(int status, std::ostream& err);

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  bool drain();

  char buffer_[64 * 1024];
  int error_ = 0;  // errno of the first write that failed
  std::streambuf* replaced_ = nullptr;
};

// One error line for standard error: "ttsremote: " and the message with its control
// characters and ill-formed bytes escaped, bounded in length, and a line feed.
std::string errorLine(std::string_view message);

// One plug-in's arguments, scenarios and built flavours, for `ttsremote PLUGIN --help`.
std::string pluginHelp(const PluginInfo& plugin);

// The plug-in named by the first word; UsageError listing the names when there is none such.
const PluginInfo& namedPlugin(const std::vector<std::string>& words, const char* command);

// True when the words after the plug-in's name ask for its help: "--help" or "-h" alone.
bool asksForHelp(const std::vector<std::string>& words);

}  // namespace ttsremote::host
