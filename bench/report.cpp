// The one table of bench/run: reads the JSON that the benchmarks and hyperfine wrote into one
// directory and prints it as markdown, each figure beside its target.
//
//   ttsremote-bench-report DIR
//
// Files, each optional (a missing one gives no rows): desktop-N.json and desktop-wm-N.json
// (ttsremote-bench-desktop with N windows on screen, without and with a window manager),
// writes-N.json and writes-wm-N.json (the server's writes per operation, by kind),
// pause.json, plugins.json and plugins-wm.json, peers-snapshot.json and peers-run.json
// (hyperfine).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// These counts become part of the file names that copies() opens, so each needs its own
// desktop-N.json. The value 10 gets figures without a verdict, because copies() judges only 100
// and 500.
constexpr int kWindowCounts[] = {10, 100, 500};
// The first copy against the floor, without and with a window manager; a repeat copy against one
// round trip.
constexpr double kFirstCopyTarget = 3.0;
constexpr double kFirstCopyTargetManaged = 4.0;
// Unlike the first-copy limits, which copies() formats into the Target column, this limit and the
// ones below also appear there as literal text such as "≤ ×3". Change both together, or the Met
// column will judge by another figure than the one printed.
constexpr double kRepeatTarget = 3.0;
// A scan's first copy against the bench's own target-only copy; a waiting plug-in's overhead
// against a minimal poll loop with the same pauses.
constexpr double kTargetOnlyTarget = 1.15;
constexpr double kPollLoopTarget = 1.15;
constexpr double kPauseP99TargetMs = 0.5;
constexpr double kOverheadTargetFraction = 0.01;
// The plug-ins that poll the window list while they wait for a dialog.
constexpr double kPollingOverheadTargetFraction = 0.005;
// Kept as text because pauses() matches them against benchmark names character by character.
// "0.10" would not find a benchmark named with 0.1.
constexpr const char* kPauses[] = {"0.01", "0.05", "0.1", "0.2"};

// Google Benchmark writes NaN for the spread of a counter that is 0 throughout, which JSON does not
// have: such values are read as null.
std::string withoutNaN(std::string text) {
  // The leading colon and space tie each pattern to a value that follows a key, and the signed
  // forms need their own entries because ": NaN" does not match ": -NaN".
  for (const std::string bad : {": NaN", ": -NaN", ": nan", ": -nan", ": inf", ": -inf"}) {
    // Searching again from the place just replaced still ends, since ": null" contains none of the
    // patterns.
    for (auto at = text.find(bad); at != std::string::npos; at = text.find(bad, at)) {
      text.replace(at, bad.size(), ": null");
    }
  }
  return text;
}

// A file that cannot be opened is skipped silently, while one that does not parse, an empty one
// included, is named on stderr. Both return nullopt, so callers simply leave out the rows and the
// rest of the table is still printed.
std::optional<json> load(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  try {
    return json::parse(withoutNaN(text.str()));
  } catch (const json::exception& e) {
    std::cerr << "ttsremote-bench-report: " << path.string() << ": " << e.what() << '\n';
    return std::nullopt;
  }
}

// A unit not listed here, "ms" included, passes through unchanged. For example, 1500 with "us"
// gives 1.5.
double toMs(double value, const std::string& unit) {
  if (unit == "ns") return value / 1e6;
  if (unit == "us") return value / 1e3;
  if (unit == "s") return value * 1e3;
  return value;
}

// One Google Benchmark aggregate of a benchmark whose name starts with `prefix`.
struct Aggregates {
  std::map<std::string, double> ms;  // median, max, p99, mean: real time in ms
  // Holds every numeric field of the aggregate's entry, so built-in fields such as real_time are
  // here too, in the file's own unit and not converted as in ms.
  std::map<std::string, std::map<std::string, double>> counters;  // by aggregate, by name
  int repetitions = 0;
  // Not empty when a matching entry failed. Callers test it before they use the figures, since ms
  // may then be empty or partial.
  std::string error;

  // An absent aggregate or counter reads as 0, so a caller cannot tell it from a counter that
  // really was 0.
  double counter(const std::string& aggregate, const std::string& name) const {
    const auto found = counters.find(aggregate);
    if (found == counters.end()) return 0;
    const auto value = found->second.find(name);
    return value == found->second.end() ? 0 : value->second;
  }
};

// Returns nullopt only when no entry matches the prefix. A benchmark that failed, or ran without
// aggregates, still gives a result, with error set or ms lacking "median", which is why callers
// check both.
std::optional<Aggregates> aggregates(const std::optional<json>& file, const std::string& prefix) {
  if (!file || !file->contains("benchmarks")) return std::nullopt;
  Aggregates result;
  bool found = false;
  for (const auto& b : (*file)["benchmarks"]) {
    // In an aggregate's entry, name carries a suffix such as "_median" while run_name does not, so
    // run_name is preferred for matching.
    const std::string runName = b.value("run_name", b.value("name", ""));
    // All entries with this prefix merge into one result and a later one overwrites an earlier one
    // of the same aggregate. The prefix must therefore single out one benchmark, which is why
    // several callers end it with a slash.
    if (runName.rfind(prefix, 0) != 0) continue;
    found = true;
    if (b.value("error_occurred", false)) {
      result.error = b.value("error_message", "failed");
      continue;
    }
    // Entries of single repetitions are passed over, but found is already set, so the benchmark
    // still counts as present.
    if (b.value("run_type", "") != "aggregate") continue;
    const std::string name = b.value("aggregate_name", "");
    result.ms[name] = toMs(b.value("real_time", 0.0), b.value("time_unit", "ns"));
    result.repetitions = b.value("repetitions", 0);
    for (const auto& [key, value] : b.items()) {
      // The nulls that withoutNaN() put in are not numbers and are dropped here, so counter()
      // later reads them as 0.
      if (value.is_number()) result.counters[name][key] = value.get<double>();
    }
  }
  if (!found) return std::nullopt;
  return result;
}

std::string ms(double value) {
  char text[32];
  if (value < 0.1) {
    std::snprintf(text, sizeof text, "%.3f ms", value);
  } else if (value < 10) {
    std::snprintf(text, sizeof text, "%.2f ms", value);
  } else {
    std::snprintf(text, sizeof text, "%.1f ms", value);
  }
  return text;
}

// Takes a fraction, not a percentage: 0.0042 prints as "0.42 %".
std::string percent(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %%", fraction * 100);
  return text;
}

std::string times(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "×%.2f", ratio);
  return text;
}

const char* met(bool yes) { return yes ? "yes" : "**no**"; }

// Rows collect as finished markdown and appear in the order they were added, so the order of calls
// in main() is the order of the table.
class Table {
 public:
  void row(const std::string& measure, const std::string& median, const std::string& worst,
           const std::string& target = "–", const std::string& met = "–") {
    rows_ << "| " << measure << " | " << median << " | " << worst << " | " << target << " | "
          << met << " |\n";
  }
  void print(std::ostream& out) const {
    out << "| Measure | Median | Worst | Target | Met |\n|---|---|---|---|---|\n" << rows_.str();
  }

 private:
  std::ostringstream rows_;
};

// The server's writes per operation (bench/run counts them with strace), by kind; empty without.
std::map<std::string, double> writes(const fs::path& path) {
  std::map<std::string, double> result;
  const auto file = load(path);
  if (!file || !file->is_object()) return result;
  for (const auto& [kind, value] : file->items()) {
    if (value.is_number()) result[kind] = value.get<double>();
  }
  return result;
}

// Gives a suffix for a table cell, such as "; server writes 12 (floor 4)". If either count is
// missing it is empty, so the row keeps its times without the writes file.
std::string writesText(const std::map<std::string, double>& counted, const std::string& kind,
                       const std::string& limit) {
  if (!counted.count(kind) || !counted.count(limit)) return "";
  char text[96];
  const std::string name = limit == "round-trip" ? "round trip" : limit;
  std::snprintf(text, sizeof text, "; server writes %.0f (%s %.0f)", counted.at(kind),
                name.c_str(), counted.at(limit));
  return text;
}

// The window list against its limits: the first copy of a call beside the floor, a repeat copy
// beside one round trip, each pair measured in turn within the same rounds.
void copies(Table& table, const fs::path& dir, const std::string& infix, const std::string& setting,
            double firstTarget) {
  // Median first copy by window count, kept past the loop for the growth row. Only runs that
  // loaded without an error get an entry.
  std::map<int, double> first;
  for (const int n : kWindowCounts) {
    const auto file = load(dir / ("desktop-" + infix + std::to_string(n) + ".json"));
    if (!file || !file->contains("benchmarks")) continue;
    // One run of many rounds: its counters are the medians.
    const json* run = nullptr;
    // run points into file, so it is valid only within this pass of the outer loop. If several
    // entries match, the last one is used.
    for (const auto& b : (*file)["benchmarks"]) {
      if (b.value("name", "").rfind("WindowListLimits", 0) == 0) run = &b;
    }
    if (run == nullptr || run->value("error_occurred", false)) continue;
    const auto value = [&](const char* name) { return run->value(name, 0.0); };
    const auto counted = writes(dir / ("writes-" + infix + std::to_string(n) + ".json"));
    const int listed = static_cast<int>(value("windows"));
    const bool targeted = n == 100 || n == 500;
    const std::string label = "Window list, " + std::to_string(n) + " windows" + setting + " (" +
                              std::to_string(listed) + " listed): ";
    first[n] = value("first_ms");
    char target[32];
    std::snprintf(target, sizeof target, "≤ ×%g the floor", firstTarget);
    table.row(label + "first copy of a call",
              ms(value("first_ms")) + " = " + times(value("first_per_floor")) + " the floor (" +
                  ms(value("floor_ms")) + ")" + writesText(counted, "first", "floor"),
              ms(value("first_max_ms")), targeted ? target : "–",
              targeted ? met(value("first_per_floor") <= firstTarget) : "–");
    table.row(label + "first copy against the bench's target-only copy",
              ms(value("first_ms")) + " = " + times(value("first_per_target_only")) + " (" +
                  ms(value("target_only_ms")) + ", " +
                  std::to_string(static_cast<int>(value("target_matches"))) + " match)" +
                  writesText(counted, "first", "target-only"),
              "–", targeted ? "≤ ×1.15" : "–",
              targeted ? met(value("first_per_target_only") <= kTargetOnlyTarget) : "–");
    table.row(label + "repeat copy, nothing changed",
              ms(value("repeat_ms")) + " = " + times(value("repeat_per_round_trip")) +
                  " one round trip (" + ms(value("round_trip_ms")) + ")" +
                  writesText(counted, "repeat", "round-trip"),
              ms(value("repeat_max_ms")), targeted ? "≤ ×3 one round trip" : "–",
              targeted ? met(value("repeat_per_round_trip") <= kRepeatTarget) : "–");
  }
  // Growth needs both ends, so one missing or failed run drops this row alone.
  if (first.count(100) && first.count(500)) {
    // Five times the windows may cost at most five times the time. With 2 ms at 100 and 8 ms at
    // 500 the growth is ×4.00, and (8 - 2) / 400 * 1e3 gives 15.0 µs for each added window.
    const double growth = first[500] / first[100];
    const double perWindowUs = (first[500] - first[100]) / 400 * 1e3;
    char text[96];
    std::snprintf(text, sizeof text, "%s from 100 to 500 (%.1f µs per window)",
                  times(growth).c_str(), perWindowUs);
    table.row("Window list, first copy, growth" + setting, text, "–", "linear: ≤ ×5",
              met(growth <= 5.0));
  }
}

void blocks(Table& table, const fs::path& dir) {
  const struct {
    const char* file;
    const char* prefix;
    const char* label;
  } rows[] = {
      {"desktop-100.json", "CallConnection", "A call's connection: open, atoms, XTest, close"},
      {"desktop-100.json", "ScanAndActivate", "First-match scan and activation, 100 windows"},
      {"desktop-wm-100.json", "ScanAndActivate",
       "First-match scan and activation, 100 windows, openbox"},
      {"desktop-100.json", "KeyDownUp", "Key down and key up posted (no pause)"},
      {"desktop-100.json", "ClipboardText", "Text put on the clipboard"},
  };
  // Each row loads its file anew, so a desktop-100.json that does not parse is reported once for
  // every row that names it.
  for (const auto& row : rows) {
    const auto a = aggregates(load(dir / row.file), row.prefix);
    if (!a || !a->error.empty() || !a->ms.count("median")) continue;
    table.row(row.label, ms(a->ms.at("median")), ms(a->ms.count("max") ? a->ms.at("max") : 0));
  }
}

void pauses(Table& table, const fs::path& dir) {
  const auto file = load(dir / "pause.json");
  for (const char* seconds : kPauses) {
    const auto a = aggregates(file, std::string("PauseLateness/") + seconds + "/");
    if (!a || !a->error.empty() || !a->ms.count("p99")) continue;
    // The verdict rests on the 99th percentile; the maximum is shown beside it but not judged. The
    // check above covers p99 only, so the benchmark must report median and max along with it.
    const double p99 = a->ms.at("p99");
    table.row(std::string("Pause of ") + seconds + " s, clipboard owned: how late it wakes",
              ms(a->ms.at("median")), ms(p99) + " (p99); " + ms(a->ms.at("max")) + " (max)",
              "p99 < 0.5 ms", met(p99 < kPauseP99TargetMs));
  }
}

void plugins(Table& table, const fs::path& dir, const std::string& infix,
             const std::string& setting) {
  const auto file = load(dir / ("plugins" + infix + ".json"));
  if (!file || !file->contains("benchmarks")) return;
  // A vector rather than a set, so that the plug-ins keep the order in which the file first names
  // them.
  std::vector<std::string> names;
  for (const auto& b : (*file)["benchmarks"]) {
    const std::string runName = b.value("run_name", b.value("name", ""));
    if (runName.rfind("Plugin/", 0) != 0) continue;
    // The name lies between the first two slashes: in "Plugin/libCalvaro/x" the second is at 17,
    // so 17 - 7 = 10 characters are taken. Without a second slash the rest of the string is taken,
    // but the lookup below, which ends in a slash, then finds nothing and skips it.
    const std::string module = runName.substr(7, runName.find('/', 7) - 7);
    if (std::find(names.begin(), names.end(), module) == names.end()) names.push_back(module);
  }
  for (const auto& module : names) {
    const auto a = aggregates(file, "Plugin/" + module + "/");
    if (!a) continue;
    // A failed plug-in gets a row that says so, where the other sections leave the row out.
    if (!a->error.empty() || !a->ms.count("median")) {
      table.row(module + setting + " overhead", "failed: " + a->error, "–", "< 1 %", "**no**");
      continue;
    }
    const double nominal = a->counter("median", "nominal_ms");
    const double median = a->ms.at("median");
    const double worst = a->ms.count("max") ? a->ms.at("max") : median;
    // The aggregate holds a mean per repetition, so multiplying restores the total: 0.2 over 15
    // repetitions is 3 extra polls. Rounding absorbs the floating-point error that a plain cast
    // would cut down to 2.
    const int late = static_cast<int>(
        std::lround(a->counter("mean", "late_polls") * a->repetitions));
    const int copies = static_cast<int>(a->counter("median", "scans"));
    const int activations = static_cast<int>(a->counter("median", "activations"));
    const int events = static_cast<int>(a->counter("median", "events"));
    std::string label = module + setting + " overhead beyond " +
                        std::to_string(static_cast<long>(std::lround(nominal))) +
                        " ms of pauses (" + std::to_string(copies) +
                        (copies == 1 ? " copy, " : " copies, ") + std::to_string(activations) +
                        (activations == 1 ? " activation, " : " activations, ") +
                        std::to_string(events) + " events";
    if (late > 0) {
      label += "; " + std::to_string(late) + (late == 1 ? " extra poll" : " extra polls") +
               " in " + std::to_string(a->repetitions) + " calls";
    }
    label += ")";
    // The measured time is taken as the overhead itself and set against the pauses: 3 ms over 500
    // ms is 0.60 %. With no pauses recorded the fraction is shown as 0 instead of dividing by
    // zero.
    const double fraction = nominal > 0 ? median / nominal : 0;
    const double worstFraction = nominal > 0 ? worst / nominal : 0;
    // The same two names are listed in pollLoops(); a plug-in that starts or stops polling has to
    // change in both places.
    const bool polls = module == "libBrennick" || module == "libCalvaro";
    const double target = polls ? kPollingOverheadTargetFraction : kOverheadTargetFraction;
    // Judged by the worst run, not the median. Over 1000 ms of pauses, a median of 4 ms and a
    // worst of 6 ms miss the 0.5 % target of a polling plug-in but meet the 1 % of the others.
    table.row(label, ms(median) + " (" + percent(fraction) + ")",
              ms(worst) + " (" + percent(worstFraction) + ")", polls ? "< 0.5 %" : "< 1 %",
              met(worstFraction < target));
  }
}

// The plug-ins that wait, without their editor (their dialog wait runs out), beside a minimal
// loop of the same pauses with one round trip per look (RunOut/ and PollLoop/libNAME).
void pollLoops(Table& table, const fs::path& dir, const std::string& infix,
               const std::string& setting) {
  const auto file = load(dir / ("plugins" + infix + ".json"));
  for (const char* module : {"libBrennick", "libCalvaro"}) {
    const auto plugin = aggregates(file, std::string("RunOut/") + module + "/");
    const auto loop = aggregates(file, std::string("PollLoop/") + module + "/");
    // The ratio needs both sides, so a missing or failed one drops the row.
    if (!plugin || !loop || !plugin->error.empty() || !loop->error.empty() ||
        !plugin->ms.count("median") || !loop->ms.count("median")) {
      continue;
    }
    const double ours = plugin->ms.at("median"), floor = loop->ms.at("median");
    // For example, 6.0 ms against the loop's 5.5 ms is ×1.09 and meets the target.
    const double ratio = floor > 0 ? ours / floor : 0;
    // The looks and the pauses are read from the loop's counters, and the same pause total serves
    // as the base for both percentages.
    const int looks = static_cast<int>(loop->counter("median", "looks"));
    const double nominal = loop->counter("median", "nominal_ms");
    table.row(std::string(module) + setting + " without its editor (" + std::to_string(looks) +
                  " looks in " + std::to_string(static_cast<long>(std::lround(nominal))) +
                  " ms of pauses, then -1): overhead against a minimal poll loop of the same "
                  "pauses and one round trip per look",
              ms(ours) + " (" + percent(nominal > 0 ? ours / nominal : 0) + ") = " +
                  times(ratio) + " the loop's (" + ms(floor) + ", " +
                  percent(nominal > 0 ? floor / nominal : 0) + ")",
              ms(plugin->ms.count("max") ? plugin->ms.at("max") : ours) + " (loop " +
                  ms(loop->ms.count("max") ? loop->ms.at("max") : floor) + ")",
              "≤ ×1.15", met(ratio <= kPollLoopTarget));
  }
}

// hyperfine's results by command, in seconds.
struct Command {
  double median = 0, max = 0;
};
std::map<std::string, Command> commands(const std::optional<json>& file) {
  std::map<std::string, Command> result;
  if (!file || !file->contains("results")) return result;
  for (const auto& r : (*file)["results"]) {
    // Keyed by the command line, so a repeated command keeps only its last result, and callers go
    // through the commands in alphabetical order rather than in the order they ran.
    result[r.value("command", "")] = {r.value("median", 0.0), r.value("max", 0.0)};
  }
  return result;
}

// Each peer beside ours: both medians, and ours as a multiple of the peer's.
void peers(Table& table, const fs::path& dir, const char* file, const char* target) {
  const auto results = commands(load(dir / file));
  if (results.empty()) return;
  // The trailing space keeps out other programs whose names merely begin the same way.
  const std::string ours = "ttsremote ";
  std::optional<std::pair<std::string, Command>> own;
  for (const auto& [command, figures] : results) {
    // The list command is not the one to compare. If several others qualify, the alphabetically
    // last one is used.
    if (command.rfind(ours, 0) == 0 && command.find(" list") == std::string::npos) own = {command, figures};
  }
  for (const auto& [command, figures] : results) {
    table.row("`" + command + "` (whole command)", ms(figures.median * 1e3), ms(figures.max * 1e3));
  }
  if (!own) return;
  for (const auto& [command, figures] : results) {
    // Skips every command of ours, the list one included, and any peer whose median could not
    // serve as a divisor.
    if (command.rfind(ours, 0) == 0 || figures.median <= 0) continue;
    const double ratio = own->second.median / figures.median;
    // Only xdotool is held to a target, and only when the caller passes one. With 4 ms for ours
    // and 5 ms for xdotool the ratio is ×0.80, which meets it.
    const bool xdotool = command.rfind("xdotool", 0) == 0;
    table.row("`" + own->first + "` against `" + command + "`", times(ratio), "–",
              xdotool && target != nullptr ? target : "–",
              xdotool && target != nullptr ? met(ratio <= 1.0) : "–");
  }
}

}  // namespace

// The exit status tells only whether the arguments were right. A missed target or an unreadable
// file still ends with 0, so a script has to read the table itself.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " DIR\n";
    return 2;
  }
  const fs::path dir = argv[1];
  Table table;
  copies(table, dir, "", "", kFirstCopyTarget);
  copies(table, dir, "wm-", ", openbox", kFirstCopyTargetManaged);
  blocks(table, dir);
  pauses(table, dir);
  // The infix sits differently here: plugins() and pollLoops() append "-wm" to the file name,
  // while copies() puts "wm-" before the count.
  plugins(table, dir, "", "");
  pollLoops(table, dir, "", "");
  plugins(table, dir, "-wm", ", openbox,");
  pollLoops(table, dir, "-wm", ", openbox,");
  peers(table, dir, "peers-snapshot.json", "≤ ×1 (as fast)");
  // With no target passed, the ratios from this file are printed without a verdict.
  peers(table, dir, "peers-run.json", nullptr);
  table.print(std::cout);
  return 0;
}
