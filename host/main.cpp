// ttsremote: loads a plug-in by name and calls its `execute`, on the simulated desktop (to see
// what it would do) or on the real one.

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "desktop_file.h"
#include "doctor.h"
#include "exit_status.h"
#include "library.h"
#include "picture.h"
#include "snapshot.h"

#ifndef TTSREMOTE_VERSION
#define TTSREMOTE_VERSION "unknown"
#endif

namespace ttsremote::host {
namespace {

constexpr const char* kVersion = "ttsremote " TTSREMOTE_VERSION;

constexpr const char* kDescription =
    "ttsremote: try, calibrate and debug the desktop-automation plug-ins. `simulate` shows what a "
    "plug-in would do on a simulated desktop, without touching the real one; `run` does it for "
    "real.";

constexpr const char* kFooter =
    "A plug-in may be named libOrrimel, Orrimel or orrimel; `ttsremote PLUGIN --help` shows its "
    "arguments.\n"
    "Exit status: 0 when the plug-in returned 1, 1 when it returned -1, 2 for a usage error, 3 "
    "when the plug-in (or the real desktop) could not be loaded, 4 when the host itself failed "
    "(its output could not be written, say), 5 when run --require-editor found no window of the "
    "editor and did not call the plug-in.";

constexpr const char* kSimulateFooter =
    "The plug-in's arguments follow its name, in the order `ttsremote PLUGIN --help` shows; "
    "options go before the name. Integers take the signed 64-bit range, negatives included, in "
    "decimal or 0x hex; texts are passed as the bytes given.\n"
    "Without --desktop the plug-in runs on a built-in desktop: the host's window \"ttsremote\" "
    "(pid 100) in front, the editor's main window (pid 501) behind it, the cursor at (720, 450) "
    "of a 1440 x 900 main screen. For libBrennick and libCalvaro a stand-in editor opens and "
    "closes its windows as the real one would; --scenario picks what goes wrong.";

// Sub-commands that pass everything after the plug-in's name on to it show that in their usage.
class HostFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string usage = CLI::Formatter::make_usage(app, name);
    if (app->get_prefix_command() && !usage.empty() && usage.back() == '\n') {
      usage.insert(usage.size() - 1, " PLUGIN [ARG...]");
    }
    return usage;
  }
};

bool isSubcommand(const std::string& word) {
  return word == "list" || word == "simulate" || word == "run" || word == "snapshot" ||
         word == "doctor";
}

// `ttsremote libBrennick --help`: one plug-in's help without a sub-command; any other first word
// that is neither a sub-command nor an option is a mistake worth naming.
std::optional<int> withoutSubcommand(const std::vector<std::string>& words) {
  if (words.empty() || isSubcommand(words.front()) || words.front().rfind('-', 0) == 0) {
    return std::nullopt;
  }
  const PluginInfo* plugin = findPlugin(words.front());
  if (plugin == nullptr) {
    throw UsageError("unknown command \"" + words.front() +
                     "\" (commands: list, simulate, run, snapshot, doctor)");
  }
  if (words.size() == 1 || asksForHelp(words)) {
    std::cout << pluginHelp(*plugin);
    return kExitDone;
  }
  throw UsageError("to call " + libraryName(*plugin) + ", write `ttsremote simulate " +
                   libraryName(*plugin) + " ...` (or `run` for the real desktop)");
}

int hostMain(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (const auto status = withoutSubcommand(words)) return *status;

  CLI::App app{kDescription, "ttsremote"};
  app.formatter(std::make_shared<HostFormatter>());
  app.footer(kFooter);
  app.require_subcommand(1);
  app.set_version_flag("--version", kVersion, "the version, and nothing else");

  std::vector<std::string> listWords;
  auto* list = app.add_subcommand("list", "the fifteen plug-ins: editor, job, arguments, and which "
                                          "flavours are built; with a name, one plug-in in full");
  list->add_option("PLUGIN", listWords, "a plug-in's name");

  SimulateOptions simulateOptions;
  auto* simulate = app.add_subcommand(
      "simulate", "run a plug-in on the simulated desktop and show what it did, step by step");
  simulate->prefix_command();
  simulate->footer(kSimulateFooter);
  auto* desktopOption =
      simulate->add_option("--desktop", simulateOptions.desktopFile, "a desktop file to run on")
          ->type_name("FILE");
  simulate->add_flag("--no-editor", simulateOptions.noEditor,
                     "the built-in desktop without the editor's window")
      ->excludes(desktopOption);
  simulate->add_option("--scenario", simulateOptions.scenario,
                       "a built-in alternative of the stand-in editor (`ttsremote PLUGIN --help` "
                       "lists them)")
      ->type_name("NAME");
  simulate->add_flag("--json", simulateOptions.json, "JSON Lines, one record per line");
  simulate->add_flag("--verbose", simulateOptions.verbose,
                     "every call on the desktop, also event sources, creation, release, reads");
  simulate->add_flag("--print-desktop", simulateOptions.printDesktop,
                     "print the desktop as a desktop file instead of running the plug-in");
  std::string simulatePicture;
  simulate->add_option("--picture", simulatePicture,
                       "also draw the desktop and what the plug-in did to it, as an SVG file")
      ->type_name("FILE.svg");

  auto* run = app.add_subcommand(
      "run", "run a plug-in on the real desktop (its desktop flavour, build/plugins)");
  run->prefix_command();
  RunOptions runOptions;
  run->add_flag("--require-editor", runOptions.requireEditor,
                "call the plug-in only when its editor has a window on screen; exit status 5 "
                "when it has none");

  bool snapshotJson = false;
  auto* snapshot = app.add_subcommand(
      "snapshot", "the real desktop's on-screen window list, as a table or a desktop file");
  snapshot->add_flag("--json", snapshotJson, "print it as a desktop file");
  std::string snapshotPicture;
  snapshot->add_option("--picture", snapshotPicture, "also draw the windows as an SVG file")
      ->type_name("FILE.svg");

  std::vector<std::string> doctorWords;
  bool doctorJson = false;
  auto* doctor = app.add_subcommand(
      "doctor", "what stands between each plug-in (or the one named) and its editor on this "
                "desktop, one finding per line; exit status 0 when nothing does");
  doctor->add_option("PLUGIN", doctorWords, "a plug-in's name");
  doctor->add_flag("--json", doctorJson, "JSON Lines, one finding per line");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << errorLine(std::string(e.what()) + " (see ttsremote --help)");
    return kExitUsage;
  }

  if (list->parsed()) return listCommand(listWords, std::cout);
  if (simulate->parsed()) {
    simulateOptions.words = simulate->remaining();
    if (simulatePicture.empty()) return simulateCommand(simulateOptions, std::cout, std::cerr);
    SimulatedCall call;
    const int status = simulateCommand(simulateOptions, std::cout, std::cerr, &call);
    if (call.plugin != nullptr) writePicture(simulatePicture, simulationPicture(call));
    return status;
  }
  if (run->parsed()) {
    runOptions.words = run->remaining();
    return runCommand(runOptions, std::cout, std::cerr);
  }
  if (snapshot->parsed()) {
    return runSnapshot(snapshotJson, snapshotPicture, std::cout, std::cerr);
  }
  if (doctor->parsed()) return doctorCommand(doctorWords, doctorJson, std::cout, std::cerr);
  return kExitUsage;
}

}  // namespace
}  // namespace ttsremote::host

namespace {

int reportingErrors(int argc, char** argv) {
  using namespace ttsremote;
  try {
    return host::hostMain(argc, argv);
  } catch (const host::UsageError& e) {
    std::cerr << host::errorLine(e.what());
    return host::kExitUsage;
  } catch (const sim::DesktopFileError& e) {
    std::cerr << host::errorLine(e.what());
    return host::kExitUsage;
  } catch (const host::LoadError& e) {
    std::cerr << host::errorLine(e.what());
    return host::kExitNotLoaded;
  } catch (const std::exception& e) {
    std::cerr << host::errorLine(e.what());
    return host::kExitBroken;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Every command that prints learns whether its output was written.
  ttsremote::host::CheckedOutput output;
  return output.finish(reportingErrors(argc, argv), std::cerr);
}
