// ttsremote: loads a plug-in by name and calls its `execute`, on the simulated desktop (to see
// what it would do) or on the real one.

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "command_line.h"
#include "commands.h"
#include "desktop_file.h"
#include "doctor.h"
#include "exit_status.h"
#include "library.h"
#include "output_file.h"
#include "picture.h"
#include "printable.h"
#include "snapshot.h"

#ifndef TTSREMOTE_VERSION
// Used when the build defines no version; --version then prints "ttsremote unknown".
#define TTSREMOTE_VERSION "unknown"
#endif

namespace ttsremote::host {
namespace {

// Adjacent string literals are joined here, so the build has to define TTSREMOTE_VERSION with its
// quotes, as a literal and not as a bare word.
constexpr const char* kVersion = "ttsremote " TTSREMOTE_VERSION;

constexpr const char* kDescription =
    "ttsremote: try, calibrate and debug the desktop-automation plug-ins. `simulate` shows what a "
    "plug-in would do on a simulated desktop, without touching the real one; `run` does it for "
    "real.";

constexpr const char* kFooter =
    "A plug-in may be named libOrrimel, Orrimel or orrimel; `ttsremote PLUGIN --help` shows its "
    "arguments. `ttsremote COMMAND --help` shows a command's options and exit statuses.\n"
    "Exit status: 0 when the command did its job (simulate, run: when the plug-in returned 1), 1 "
    "when the plug-in returned anything else (doctor: when a finding is a problem), 2 for a usage "
    "error, 3 when the plug-in or the real desktop is not there, 4 when the host itself failed "
    "(its output could not be written, say), 5 when run --require-editor found no window of the "
    "editor and did not call the plug-in, 128 + the signal's number when SIGINT, SIGTERM or SIGHUP "
    "stopped a run.";

constexpr const char* kArgumentsFooter =
    "The plug-in's arguments follow its name, in the order `ttsremote PLUGIN --help` shows; "
    "options go before the name, since a plug-in's text may itself begin with \"-\". Integers "
    "take the signed 64-bit range, negatives included, in decimal or 0x hex; texts are passed as "
    "the bytes given.";

constexpr const char* kSimulateFooter =
    "Without --desktop the plug-in runs on a built-in desktop: the host's window \"ttsremote\" "
    "(pid 100) in front, the editor's main window (pid 501) behind it, the cursor at (720, 450) "
    "of a 1440 x 900 main screen. For libBrennick and libCalvaro a stand-in editor opens and "
    "closes its windows as the real one would; --scenario picks what goes wrong.\n"
    "Exit status: 0 when the plug-in returned 1, 1 when it returned anything else (-1), 2 for a "
    "usage error or a malformed desktop file, 3 when the plug-in's sim flavour is not built, 4 "
    "when the host itself failed (its output could not be written, say).";

constexpr const char* kRunFooter =
    "Before the call, run reads the window list and warns in one line when the editor has no "
    "window on screen, naming what is in front instead.\n"
    "Exit status: 0 when the plug-in returned 1, 1 when it returned anything else (-1), 2 for a "
    "usage error, 3 when the plug-in's desktop flavour (or any real desktop backend) is not "
    "built, 4 when the host itself failed, 5 when --require-editor found no window of the editor "
    "(or no usable display) and did not call the plug-in, 130, 143 or 129 when SIGINT, SIGTERM or "
    "SIGHUP stopped the call (what it held down is released first).";

constexpr const char* kListFooter =
    "Exit status: 0, 2 for a usage error (an unknown plug-in, say), 4 when the output could not "
    "be written.";

constexpr const char* kSnapshotFooter =
    "Exit status: 0 when the list was printed, 2 for a usage error, 3 when there is no real "
    "desktop to read (no backend built, or no usable display), 4 when the host itself failed "
    "(the output or the picture could not be written).";

constexpr const char* kDoctorFooter =
    "Exit status: 0 when no finding is a problem, 1 when one is, 2 for a usage error, 3 when no "
    "real desktop backend is built, 4 when the desktop could not be examined or the output could "
    "not be written.";

constexpr const char* kCommands = "list, simulate, run, snapshot, doctor";

// Sub-commands that pass everything after the plug-in's name on to it show that in their usage.
class HostFormatter : public CLI::Formatter {
 public:
  // The base class ends the usage with a line break, and the suffix goes in just before it, so
  // that it stays on the usage line. Commands without the prefix setting keep the base text
  // unchanged.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string usage = CLI::Formatter::make_usage(app, name);
    if (app->get_prefix_command() && !usage.empty() && usage.back() == '\n') {
      usage.insert(usage.size() - 1, " PLUGIN [ARG...]");
    }
    return usage;
  }
};

// These names have to match the ones hostMain registers: a sub-command missing here is refused by
// withoutSubcommand as unknown before the parser sees it.
bool isSubcommand(const std::string& word) {
  return word == "list" || word == "simulate" || word == "run" || word == "snapshot" ||
         word == "doctor";
}

// The options that may stand in place of a command; the parser answers them itself.
bool isHostOption(const std::string& word) {
  return word == "-h" || word == "--help" || word == "-V" || word == "--version";
}

// What the parser leaves to the host before any sub-command: a plug-in's help without one
// (`ttsremote libBrennick --help`), and the host's own words for a missing or unknown command or
// option, in the style of every other error.
std::optional<int> withoutSubcommand(const std::vector<std::string>& words) {
  // The order of the tests decides the message: no word at all, then a word the parser can handle,
  // then an option, then a plug-in's name, and last an unknown command.
  if (words.empty()) {
    throw UsageError(std::string("name a command: ") + kCommands + " (see ttsremote --help)");
  }
  const std::string& first = words.front();
  // An empty result means that nothing was decided here and hostMain goes on to the parser.
  if (isSubcommand(first) || isHostOption(first)) return std::nullopt;
  // Searching backwards from position 0 can match only there, so this is a test for a leading "-".
  if (first.rfind('-', 0) == 0) {
    throw UsageError("unknown option \"" + printable(first) + "\" (see ttsremote --help)");
  }
  const PluginInfo* plugin = findPlugin(first);
  if (plugin == nullptr) {
    throw UsageError("unknown command \"" + printable(first) + "\" (commands: " + kCommands + ")");
  }
  // A plug-in's name alone, or with a request for help, prints its help and is a success. With
  // other words it looks like a call, and that is refused, because the user has to say whether the
  // simulated or the real desktop is meant.
  if (words.size() == 1 || asksForHelp(words)) {
    std::cout << pluginHelp(*plugin);
    return kExitDone;
  }
  throw UsageError("to call " + libraryName(*plugin) + ", write `ttsremote simulate " +
                   libraryName(*plugin) + " ...` (or `run` for the real desktop)");
}

// The words a sub-command did not take: the first of them, named as an unknown option or an
// argument too many, as UsageError. `what` says what the command takes instead.
void refuseExtras(const CLI::App& command, const char* what) {
  // The parser keeps these words only because hostMain sets allow_extras on the commands checked
  // here; without that it would throw an error of its own first.
  const auto extras = command.remaining();
  if (extras.empty()) return;
  const std::string name = command.get_name();
  const std::string& word = extras.front();
  // A lone "-" is reported as an unexpected argument, not as an option.
  if (word.rfind('-', 0) == 0 && word.size() > 1) {
    throw UsageError(name + ": unknown option \"" + printable(word) + "\" (see ttsremote " + name +
                     " --help)");
  }
  throw UsageError(name + ": unexpected argument \"" + printable(word) + "\" (" + what +
                   "; see ttsremote " + name + " --help)");
}

// The long names of a command's options, for the hint that options go before the plug-in.
std::vector<std::string> optionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const auto* option : command.get_options()) {
    // The parser stores long names without their dashes, so they are put back; an option's short
    // names are left out.
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

// Runs one command and returns its exit status. Plain words are looked at first, then the parser
// is built and run, then the one sub-command that was parsed is dispatched. Errors the parser
// throws are turned into a message here, while UsageError and the others pass through to
// reportingErrors.
int hostMain(int argc, char** argv) {
  // Leaves out the program's name. argc must be at least 1, or the range would end before it
  // begins.
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (const auto status = withoutSubcommand(words)) return *status;

  CLI::App app{kDescription, "ttsremote"};
  app.formatter(std::make_shared<HostFormatter>());
  app.footer(kFooter);
  // Exactly one sub-command must be given; anything else makes parse throw, which the dispatch at
  // the end relies on.
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", kVersion, "the version, and nothing else");

  // The parser keeps references to these variables and writes to them during parse, so each has to
  // live until its command has been dispatched. The same goes for the option structures and
  // picture paths below.
  std::string listPlugin;
  bool listJson = false;
  auto* list = app.add_subcommand("list", "every plug-in: editor, job, arguments, and which "
                                          "flavours are built; with a name, one plug-in in full");
  // A name without dashes makes this a positional argument. It is not required, so listPlugin
  // stays empty when it is left out.
  list->add_option("PLUGIN", listPlugin, "a plug-in's name");
  list->add_flag("--json", listJson,
                 "JSON Lines, one plug-in per line: names, job, arguments with their types, "
                 "results, C signature, oldest macOS, flavours built");
  list->footer(kListFooter);

  SimulateOptions simulateOptions;
  auto* simulate = app.add_subcommand(
      "simulate", "run a plug-in on the simulated desktop and show what it did, step by step");
  // From the first word that is not one of its options, the parser leaves everything in
  // remaining(). That is how a plug-in's argument such as "-5" or "--json" reaches the plug-in
  // instead of being read as an option of the host.
  simulate->prefix_command();
  simulate->footer(std::string(kArgumentsFooter) + "\n" + kSimulateFooter);
  // Kept in a variable so that --no-editor can name it as excluded: a desktop file and a variant
  // of the built-in desktop cannot be combined.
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
  // As for simulate, what follows the plug-in's name belongs to the plug-in.
  run->prefix_command();
  RunOptions runOptions;
  run->add_flag("--require-editor", runOptions.requireEditor,
                "call the plug-in only when its editor has a window on screen; exit status 5 "
                "when it has none");
  run->footer(std::string(kArgumentsFooter) + "\n" + kRunFooter);

  bool snapshotJson = false;
  auto* snapshot = app.add_subcommand(
      "snapshot", "the real desktop's on-screen window list, as a table or a desktop file");
  snapshot->add_flag("--json", snapshotJson, "print it as a desktop file");
  std::string snapshotPicture;
  snapshot->add_option("--picture", snapshotPicture, "also draw the windows as an SVG file")
      ->type_name("FILE.svg");
  snapshot->footer(kSnapshotFooter);

  std::string doctorPlugin;
  bool doctorJson = false;
  auto* doctor = app.add_subcommand(
      "doctor", "what stands between each plug-in (or the one named) and its editor on this "
                "desktop, one finding per line; exit status 0 when nothing does");
  doctor->add_option("PLUGIN", doctorPlugin, "a plug-in's name");
  doctor->add_flag("--json", doctorJson, "JSON Lines, one finding per line");
  doctor->footer(kDoctorFooter);

  // Words a command does not take come back to the host, which names them in its own style.
  for (auto* command : {list, snapshot, doctor}) command->allow_extras();

  try {
    // Help and version requests arrive as exceptions too. Their types derive from ParseError, so
    // their handlers have to come before it, or asking for help would be reported as a usage
    // error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // exit prints the text that was asked for and returns 0.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // What is left to the parser (a value missing after an option, options that exclude each
    // other), under the command's name as every other error.
    std::string command;
    // The empty filter lists every registered sub-command, and parsed() picks the one the parser
    // had entered when it failed. With none entered, the message carries no command name and
    // points to the general help.
    for (const auto* sub : app.get_subcommands({})) {
      if (sub->parsed()) command = sub->get_name();
    }
    std::string message = e.what();
    // "--desktop: 1 required FILE missing"
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && message.rfind("--", 0) == 0) {
      // Cuts the parser's text at its first colon: "--desktop: 1 required FILE missing" becomes
      // "--desktop needs a value".
      message = message.substr(0, message.find(':')) + " needs a value";
    }
    std::cerr << errorLine((command.empty() ? "" : command + ": ") + message + " (see ttsremote " +
                           (command.empty() ? "" : command + " ") + "--help)");
    return kExitUsage;
  }
  // Turns an optional name into a list of none or one, so an empty name counts as no name.
  const auto named = [](const std::string& plugin) {
    return plugin.empty() ? std::vector<std::string>{} : std::vector<std::string>{plugin};
  };

  if (list->parsed()) {
    refuseExtras(*list, "it takes at most one plug-in's name");
    return listCommand(named(listPlugin), listJson, std::cout);
  }
  if (simulate->parsed()) {
    // The plug-in's name and its arguments are still unsorted here; the command takes them apart.
    simulateOptions.words = simulate->remaining();
    simulateOptions.options = optionNames(*simulate);
    // A path refused here ends as a usage error before the plug-in runs. A write that fails after
    // the call throws std::runtime_error instead and ends with kExitBroken.
    if (!simulatePicture.empty()) checkOutputFile(simulatePicture, "picture");
    if (simulatePicture.empty()) return simulateCommand(simulateOptions, std::cout, std::cerr);
    SimulatedCall call;
    const int status = simulateCommand(simulateOptions, std::cout, std::cerr, &call);
    // A null plugin is taken to mean that there is no call to draw. When the picture is written,
    // the command's own status is still what is returned, unless the writing throws.
    if (call.plugin != nullptr) writePicture(simulatePicture, simulationPicture(call));
    return status;
  }
  if (run->parsed()) {
    runOptions.words = run->remaining();
    runOptions.options = optionNames(*run);
    return runCommand(runOptions, std::cout, std::cerr);
  }
  if (snapshot->parsed()) {
    refuseExtras(*snapshot, "it takes no plug-in and no arguments");
    // Done before the desktop is read, so that a bad path is reported first.
    if (!snapshotPicture.empty()) checkOutputFile(snapshotPicture, "picture");
    return runSnapshot(snapshotJson, snapshotPicture, std::cout, std::cerr);
  }
  if (doctor->parsed()) {
    refuseExtras(*doctor, "it takes at most one plug-in's name");
    return doctorCommand(named(doctorPlugin), doctorJson, std::cout, std::cerr);
  }
  // Reached only if none of the sub-commands was parsed, which require_subcommand already rules
  // out; it gives the function a result on every path.
  return kExitUsage;
}

}  // namespace
}  // namespace ttsremote::host

namespace {

// Turns what hostMain throws into one line on standard error and an exit status. Handlers are
// tried from top to bottom, so the particular types have to stay above std::exception, which would
// otherwise give them all kExitBroken.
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

// Rebuilds an argv from the words commandLine returns. The strings own the bytes and the array
// only points into them, so both have to stay alive and unchanged until reportingErrors returns.
int main(int argc, char** argv) {
  // Every command that prints learns whether its output was written.
  ttsremote::host::CheckedOutput output;
  auto words = ttsremote::host::commandLine(argc, argv);
  std::vector<char*> line;
  // Taken by reference: with a copy, the pointer would dangle after each turn of the loop.
  for (auto& word : words) line.push_back(word.data());
  // The closing null follows the argv convention and is not counted, since the count passed on is
  // words.size().
  line.push_back(nullptr);
  // The command runs to its end before finish is called, because its status is an argument of that
  // call; what finish returns is the exit status of the process.
  return output.finish(reportingErrors(static_cast<int>(words.size()), line.data()), std::cerr);
}
