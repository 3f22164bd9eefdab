#include "commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#include "arguments.h"
#include "desktop_file.h"
#include "desktops.h"
#include "exit_status.h"
#include "interrupt.h"
#include "library.h"
#include "picture.h"
#include "presence.h"
#include "printable.h"
#include "sim.h"
#include "snapshot.h"
#include "timeline.h"

#ifndef TTSREMOTE_DESKTOP_BACKEND_BUILT
#define TTSREMOTE_DESKTOP_BACKEND_BUILT 0
#endif
#ifndef TTSREMOTE_SIM_FLAVOUR_BUILT
#define TTSREMOTE_SIM_FLAVOUR_BUILT 1
#endif

namespace ttsremote::host {
namespace {

constexpr bool kDesktopBackendBuilt = TTSREMOTE_DESKTOP_BACKEND_BUILT;
// Not on Windows, where the plug-ins are built for the real desktop alone.
constexpr bool kSimFlavourBuilt = TTSREMOTE_SIM_FLAVOUR_BUILT;
constexpr std::chrono::milliseconds kElapsedShownAfter{500};
constexpr std::chrono::milliseconds kElapsedRefresh{100};

int exitStatusOf(std::int64_t result) { return result == 1 ? kExitDone : kExitFailed; }

// The plug-in's arguments: every word after its name, since a text may begin with "-". When their
// count is wrong and one of them is an option of the command, the error says where options go.
std::vector<Argument> pluginArguments(const PluginInfo& plugin, const std::vector<std::string>& words,
                                      const char* command, const std::vector<std::string>& options) {
  const std::vector<std::string> after(words.begin() + 1, words.end());
  try {
    return parseArguments(plugin, after);
  } catch (const UsageError& error) {
    if (after.size() == plugin.parameters.size()) throw;
    std::vector<std::string> misplaced, rest;
    for (const auto& word : after) {
      const bool option = std::find(options.begin(), options.end(), word) != options.end();
      (option ? misplaced : rest).push_back(word);
    }
    if (misplaced.empty()) throw;
    std::string fixed = std::string("ttsremote ") + command;
    for (const auto& word : misplaced) fixed += " " + word;
    fixed += " " + libraryName(plugin);
    for (const auto& word : rest) fixed += " " + printable(word);
    throw UsageError(std::string(error.what()) + "; options go before the plug-in's name: " + fixed);
  }
}

std::string buildHint(const BuildPlaces& places, const PluginInfo& plugin, const char* flavour) {
  if (places.installed) {
    return "this installation holds the desktop flavour only; the " + std::string(flavour) +
           " flavour is in a build tree";
  }
  return "build it with: cmake --build " + places.build.string() + " --target " +
         std::string(plugin.module) + "-" + flavour;
}

std::vector<std::string> flavoursBuilt(const PluginInfo& plugin, const BuildPlaces& places) {
  std::error_code error;
  std::vector<std::string> built;
  if (std::filesystem::exists(places.sim / libraryFileName(plugin), error)) built.push_back("sim");
  if (std::filesystem::exists(places.desktop / libraryFileName(plugin), error)) {
    built.push_back("desktop");
  }
  return built;
}

// "sim, desktop", "sim", "desktop" or "none".
std::string builtFlavours(const PluginInfo& plugin, const BuildPlaces& places) {
  std::string text;
  for (const auto& flavour : flavoursBuilt(plugin, places)) text += (text.empty() ? "" : ", ") + flavour;
  return text.empty() ? "none" : text;
}

// One line of `list --json`: what the descriptor says, the C signature, and the flavours built.
std::string pluginJson(const PluginInfo& plugin, const BuildPlaces& places) {
  using nlohmann::ordered_json;
  ordered_json parameters = ordered_json::array();
  for (const auto& parameter : plugin.parameters) {
    parameters.push_back({{"name", parameter.name},
                          {"type", typeName(parameter.type)},
                          {"cType", cTypeName(parameter.type)},
                          {"meaning", parameter.meaning}});
  }
  ordered_json results = ordered_json::array();
  for (const auto& result : plugin.results) {
    results.push_back({{"value", result.value}, {"meaning", result.meaning}});
  }
  const ordered_json j = {{"name", libraryName(plugin)},
                          {"editor", plugin.editor},
                          {"targetName", plugin.targetName},
                          {"job", plugin.job},
                          {"parameters", std::move(parameters)},
                          {"results", std::move(results)},
                          {"signature", cSignature(plugin)},
                          {"macosMinimum", std::to_string(plugin.macosMinimum) + ".0"},
                          {"built", flavoursBuilt(plugin, places)}};
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string argumentList(const PluginInfo& plugin) {
  if (plugin.parameters.empty()) return "none";
  std::string text;
  for (const auto& parameter : plugin.parameters) {
    if (!text.empty()) text += ", ";
    text += std::string(parameter.name) + " " + std::string(typeName(parameter.type));
  }
  return text;
}

std::string usageWords(const PluginInfo& plugin) {
  std::string text = libraryName(plugin);
  for (const auto& parameter : plugin.parameters) text += " " + std::string(parameter.name);
  return text;
}

std::string column(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + "  " : text + std::string(width - text.size() + 2, ' ');
}

// Shows on standard error how long a real call has run, once it runs long enough to make a
// person wonder; only on a terminal. The host may keep a thread: it is not a plug-in.
class ElapsedTime {
 public:
  explicit ElapsedTime(std::string label) : label_(std::move(label)) {
    if (isatty(STDERR_FILENO)) thread_ = std::thread([this] { show(); });
  }
  ~ElapsedTime() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  ElapsedTime(const ElapsedTime&) = delete;
  ElapsedTime& operator=(const ElapsedTime&) = delete;

 private:
  void show() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, kElapsedShownAfter, [this] { return done_; })) return;
    while (!done_) {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      std::fprintf(stderr, "\r%s: %.1f s", label_.c_str(), elapsed.count());
      changed_.wait_for(lock, kElapsedRefresh, [this] { return done_; });
    }
    std::fprintf(stderr, "\r\033[K");
  }

  std::string label_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

// What a plug-in left behind on the simulated desktop: worth a word, since the real one would leak.
void warnAboutLeftovers(const PluginInfo& plugin, std::ostream& err) {
  const auto warn = [&](std::size_t count, const char* what) {
    if (count != 0) {
      err << "ttsremote: warning: " << libraryName(plugin) << " left " << count << " " << what
          << "\n";
    }
  };
  warn(sim::liveSources(), "event source(s) unreleased");
  warn(sim::liveEvents(), "event(s) unreleased");
  warn(sim::openContexts(), "desktop context(s) open");
  warn(sim::badReleases(), "release(s) of handles that were not live");
}

}  // namespace

CheckedOutput::CheckedOutput() {
  setp(buffer_, buffer_ + sizeof buffer_);
  std::cout.flush();
  replaced_ = std::cout.rdbuf(this);
}

CheckedOutput::~CheckedOutput() {
  drain();
  std::cout.rdbuf(replaced_);
}

bool CheckedOutput::drain() {
  const char* next = pbase();
  const char* const end = pptr();
  while (error_ == 0 && next < end) {
    const ssize_t written = ::write(STDOUT_FILENO, next, static_cast<std::size_t>(end - next));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error_ = written < 0 ? errno : EIO;
      break;
    }
    next += written;
  }
  // What cannot be written is dropped; the stream then reports the failure.
  setp(buffer_, buffer_ + sizeof buffer_);
  return error_ == 0;
}

CheckedOutput::int_type CheckedOutput::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize CheckedOutput::xsputn(const char* text, std::streamsize count) {
  std::streamsize done = 0;
  while (done < count) {
    if (pptr() == epptr() && !drain()) break;
    const std::streamsize room = std::min<std::streamsize>(epptr() - pptr(), count - done);
    std::memcpy(pptr(), text + done, static_cast<std::size_t>(room));
    pbump(static_cast<int>(room));
    done += room;
  }
  return done;
}

int CheckedOutput::sync() { return drain() ? 0 : -1; }

int CheckedOutput::finish(int status, std::ostream& err) {
  std::cout.flush();
  drain();
  if (error_ == 0 && !std::cout.bad()) return status;
  err << errorLine(std::string("cannot write the output: ") +
                   (error_ != 0 ? std::strerror(error_) : "write error"));
  return kExitBroken;
}

std::string errorLine(std::string_view message) {
  return "ttsremote: " + printable(message, kLineLimit) + "\n";
}

const PluginInfo& namedPlugin(const std::vector<std::string>& words, const char* command) {
  if (words.empty()) {
    throw UsageError(std::string(command) + ": name a plug-in: " + pluginNames());
  }
  // The sub-command passes on everything it does not know, options included.
  if (words.front().rfind('-', 0) == 0) {
    throw UsageError(std::string(command) + ": unknown option \"" + printable(words.front()) +
                     "\" (see ttsremote " + command + " --help)");
  }
  const PluginInfo* plugin = findPlugin(words.front());
  if (plugin == nullptr) {
    throw UsageError("unknown plug-in \"" + printable(words.front()) + "\"; the plug-ins are " +
                     pluginNames());
  }
  return *plugin;
}

bool asksForHelp(const std::vector<std::string>& words) {
  return words.size() == 2 && (words[1] == "--help" || words[1] == "-h");
}

std::string pluginHelp(const PluginInfo& plugin) {
  const auto places = buildPlaces();
  std::string text = libraryName(plugin) + ": " + std::string(plugin.job) + ", in \"" +
                     std::string(plugin.editor) + "\"\n\n";
  text += "Usage: ttsremote simulate [OPTIONS] " + usageWords(plugin) + "\n";
  text += "       ttsremote run [OPTIONS] " + usageWords(plugin) + "\n\n";
  if (plugin.parameters.empty()) {
    text += "It takes no arguments.\n";
  } else {
    std::size_t width = 0;
    for (const auto& p : plugin.parameters) width = std::max(width, p.name.size());
    text += "Arguments, in order:\n";
    for (const auto& p : plugin.parameters) {
      text += "  " + column(std::string(p.name), width) + column(std::string(typeName(p.type)), 6) +
              std::string(p.meaning) + "\n";
    }
  }
  if (const auto& scenarios = scenariosOf(plugin); !scenarios.empty()) {
    text += "\nScenarios of the built-in desktop (simulate --scenario NAME):\n";
    for (const auto& s : scenarios) {
      text += "  " + column(std::string(s.name), 12) + std::string(s.description) + "\n";
    }
  }
  text += "\nBuilt: " + builtFlavours(plugin, places) + "\n";
  return text;
}

int listCommand(const std::vector<std::string>& words, bool json, std::ostream& out) {
  if (words.size() > 1) throw UsageError("list takes at most one plug-in's name");
  if (json) {
    const auto places = buildPlaces();
    if (!words.empty()) {
      out << pluginJson(namedPlugin(words, "list"), places) << "\n";
    } else {
      for (const auto& plugin : plugins()) out << pluginJson(plugin, places) << "\n";
    }
    return kExitDone;
  }
  if (!words.empty()) {
    out << pluginHelp(namedPlugin(words, "list"));
    return kExitDone;
  }
  const auto places = buildPlaces();
  struct Row {
    std::string name, editor, job, arguments, built;
  };
  std::vector<Row> rows{{"PLUG-IN", "EDITOR", "JOB", "ARGUMENTS", "BUILT"}};
  for (const auto& plugin : plugins()) {
    rows.push_back({libraryName(plugin), std::string(plugin.editor), std::string(plugin.job),
                    argumentList(plugin), builtFlavours(plugin, places)});
  }
  std::size_t widths[4] = {0, 0, 0, 0};
  for (const auto& row : rows) {
    widths[0] = std::max(widths[0], row.name.size());
    widths[1] = std::max(widths[1], row.editor.size());
    widths[2] = std::max(widths[2], row.job.size());
    widths[3] = std::max(widths[3], row.arguments.size());
  }
  for (const auto& row : rows) {
    out << column(row.name, widths[0]) << column(row.editor, widths[1]) << column(row.job, widths[2])
        << column(row.arguments, widths[3]) << row.built << "\n";
  }
  return kExitDone;
}

int simulateCommand(const SimulateOptions& options, std::ostream& out, std::ostream& err,
                    SimulatedCall* seen) {
  const PluginInfo& plugin = namedPlugin(options.words, "simulate");
  if (asksForHelp(options.words)) {
    out << pluginHelp(plugin);
    return kExitDone;
  }
  const auto arguments = pluginArguments(plugin, options.words, "simulate", options.options);

  sim::DesktopState desktop;
  std::string where;
  if (!options.desktopFile.empty()) {
    if (!options.scenario.empty()) {
      throw UsageError("--scenario picks a built-in desktop; it does not go with --desktop");
    }
    desktop = sim::loadDesktopFile(options.desktopFile);
    where = "the desktop of " + printable(options.desktopFile, kPathLimit);
  } else {
    desktop = builtInDesktop(plugin, !options.noEditor, options.scenario);
    where = options.noEditor ? "the built-in desktop without \"" + std::string(plugin.editor) + "\""
                             : "the built-in desktop with \"" + std::string(plugin.editor) + "\"";
    if (!scenariosOf(plugin).empty() && !options.noEditor) {
      where += ", scenario " + (options.scenario.empty() ? std::string("default") : options.scenario);
    }
  }
  const auto see = [&](std::optional<std::int64_t> result) {
    if (seen == nullptr) return;
    seen->plugin = &plugin;
    seen->arguments.clear();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      seen->arguments.push_back(argumentText(plugin.parameters[i], arguments[i]));
    }
    seen->where = where;
    seen->result = result;
    seen->before = desktop;
    seen->record = result ? sim::record() : std::vector<sim::Record>{};
    seen->after = result ? sim::windows() : desktop.windows;
    seen->cursorAfter = result ? sim::cursor() : desktop.cursor;
  };
  if (options.printDesktop) {
    out << sim::desktopFileText(desktop);
    see(std::nullopt);
    return kExitDone;
  }

  if (!kSimFlavourBuilt) {
    throw LoadError("simulate is not in this build: the plug-ins are built for the real desktop "
                    "only here (`run`); simulate them on Linux or macOS");
  }
  const auto places = buildPlaces();
  const PluginLibrary library(places.sim / libraryFileName(plugin), buildHint(places, plugin, "sim"));

  sim::reset();
  sim::setDesktop(desktop);
  const CallOutcome outcome = callCapturingOutput(library, plugin, arguments);
  const sim::Nanoseconds end = sim::now();
  // The desktop stopped reactions that set each other off; what it recorded is not the call.
  if (const auto runaway = sim::runaway()) {
    const std::string desktopName = options.desktopFile.empty()
                                        ? std::string("the built-in desktop")
                                        : printable(options.desktopFile, kPathLimit);
    throw sim::DesktopFileError(desktopName + ": " + sim::runawayText(*runaway));
  }

  auto entries = entriesOf(sim::record(), options.verbose);
  if (!outcome.output.empty()) entries.push_back(stdoutEntry(end, outcome.output));
  entries.push_back(resultEntry(end, outcome.value, sim::cursor(), sim::frontName(),
                                sim::clipboardText()));
  if (options.json) {
    writeJsonLines(out, entries);
  } else {
    out << libraryName(plugin) << " on " << where << "\n";
    writeTimeline(out, entries);
  }
  out.flush();
  see(outcome.value);
  warnAboutLeftovers(plugin, err);
  return exitStatusOf(outcome.value);
}

int runCommand(const RunOptions& options, std::ostream& out, std::ostream& err) {
  const auto& words = options.words;
  const PluginInfo& plugin = namedPlugin(words, "run");
  if (asksForHelp(words)) {
    out << pluginHelp(plugin);
    return kExitDone;
  }
  const auto arguments = pluginArguments(plugin, words, "run", options.options);

  const auto places = buildPlaces();
  const auto file = places.desktop / libraryFileName(plugin);
  std::error_code error;
  if (!kDesktopBackendBuilt && !std::filesystem::exists(file, error)) {
    std::string simulate = "ttsremote simulate " + libraryName(plugin);
    for (std::size_t i = 1; i < words.size(); ++i) simulate += " " + printable(words[i]);
    throw LoadError("no real desktop backend is built on this platform, so " +
                    libraryName(plugin) + " cannot run on the real desktop; try it on the "
                    "simulated one: " + simulate);
  }
  const PluginLibrary library(file, buildHint(places, plugin, "desktop"));
  // The plug-in says nothing when it finds no display or no editor (it returns as it would with
  // its editor there), so the host says it, before the call; the result still gives the status.
  if (const auto refused = lookBeforeTheCall(plugin, options.requireEditor, err)) return *refused;

  const auto start = std::chrono::steady_clock::now();
  CallOutcome outcome;
  {
    ElapsedTime elapsed(libraryName(plugin) + " running");
    outcome = callUntilInterrupted(library, plugin, arguments, err);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  if (!outcome.output.empty()) out << "stdout  " << stdoutEntry(0, outcome.output).text << "\n";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", took.count());
  out << "result  " << outcome.value << " after " << seconds << " s\n";
  return exitStatusOf(outcome.value);
}

}  // namespace ttsremote::host
