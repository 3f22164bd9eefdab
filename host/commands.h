// The sub-commands of `ttsremote`. Each returns an exit status (exit_status.h) and throws
// UsageError, LoadError or sim::DesktopFileError for the one-line errors that main reports.
#pragma once

#include <ostream>
#include <string>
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
};

int listCommand(const std::vector<std::string>& words, std::ostream& out);
int simulateCommand(const SimulateOptions& options, std::ostream& out, std::ostream& err);
int runCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// One plug-in's arguments, scenarios and built flavours, for `ttsremote PLUGIN --help`.
std::string pluginHelp(const PluginInfo& plugin);

// The plug-in named by the first word; UsageError listing the names when there is none such.
const PluginInfo& namedPlugin(const std::vector<std::string>& words, const char* command);

// True when the words after the plug-in's name ask for its help: "--help" or "-h" alone.
bool asksForHelp(const std::vector<std::string>& words);

}  // namespace ttsremote::host
