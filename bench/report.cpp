// The one table of bench/run: reads the JSON that the benchmarks and hyperfine wrote into one
// directory and prints it as markdown, each figure beside its target.
//
//   ttsremote-bench-report DIR
//
// Files, each optional (a missing one gives no rows): desktop-N.json and desktop-wm-N.json
// (ttsremote-bench-desktop with N windows on screen, without and with a window manager),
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

constexpr int kWindowCounts[] = {10, 100, 500};
constexpr double kCopyTarget100Ms = 1.0;
constexpr double kCopyTarget500Ms = 5.0;
constexpr double kPauseP99TargetMs = 0.5;
constexpr double kOverheadTargetFraction = 0.01;
constexpr const char* kPauses[] = {"0.01", "0.05", "0.1", "0.2"};

// Google Benchmark writes NaN for the spread of a counter that is 0 throughout, which JSON does not
// have: such values are read as null.
std::string withoutNaN(std::string text) {
  for (const std::string bad : {": NaN", ": -NaN", ": nan", ": -nan", ": inf", ": -inf"}) {
    for (auto at = text.find(bad); at != std::string::npos; at = text.find(bad, at)) {
      text.replace(at, bad.size(), ": null");
    }
  }
  return text;
}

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

double toMs(double value, const std::string& unit) {
  if (unit == "ns") return value / 1e6;
  if (unit == "us") return value / 1e3;
  if (unit == "s") return value * 1e3;
  return value;
}

// One Google Benchmark aggregate of a benchmark whose name starts with `prefix`.
struct Aggregates {
  std::map<std::string, double> ms;  // median, max, p99, mean: real time in ms
  std::map<std::string, std::map<std::string, double>> counters;  // by aggregate, by name
  int repetitions = 0;
  std::string error;

  double counter(const std::string& aggregate, const std::string& name) const {
    const auto found = counters.find(aggregate);
    if (found == counters.end()) return 0;
    const auto value = found->second.find(name);
    return value == found->second.end() ? 0 : value->second;
  }
};

std::optional<Aggregates> aggregates(const std::optional<json>& file, const std::string& prefix) {
  if (!file || !file->contains("benchmarks")) return std::nullopt;
  Aggregates result;
  bool found = false;
  for (const auto& b : (*file)["benchmarks"]) {
    const std::string runName = b.value("run_name", b.value("name", ""));
    if (runName.rfind(prefix, 0) != 0) continue;
    found = true;
    if (b.value("error_occurred", false)) {
      result.error = b.value("error_message", "failed");
      continue;
    }
    if (b.value("run_type", "") != "aggregate") continue;
    const std::string name = b.value("aggregate_name", "");
    result.ms[name] = toMs(b.value("real_time", 0.0), b.value("time_unit", "ns"));
    result.repetitions = b.value("repetitions", 0);
    for (const auto& [key, value] : b.items()) {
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

void copies(Table& table, const fs::path& dir, const std::string& infix, const std::string& setting) {
  std::map<int, double> median;
  for (const int n : kWindowCounts) {
    const auto file = load(dir / ("desktop-" + infix + std::to_string(n) + ".json"));
    const auto copy = aggregates(file, "WindowListCopy");
    if (!copy || !copy->error.empty()) continue;
    const double m = copy->ms.at("median");
    median[n] = m;
    const int listed = static_cast<int>(copy->counter("median", "windows"));
    std::string target = "–", verdict = "–";
    if (n == 100) {
      target = "< 1 ms";
      verdict = met(m < kCopyTarget100Ms);
    } else if (n == 500) {
      target = "< 5 ms";
      verdict = met(m < kCopyTarget500Ms);
    }
    table.row("Window-list copy, " + std::to_string(n) + " windows" + setting + " (" +
                  std::to_string(listed) + " listed)",
              ms(m), ms(copy->ms.count("max") ? copy->ms.at("max") : m), target, verdict);
  }
  if (median.count(100) && median.count(500)) {
    const double growth = median[500] / median[100];
    const double perWindowUs = (median[500] - median[100]) / 400 * 1e3;
    char text[96];
    std::snprintf(text, sizeof text, "%s from 100 to 500 (%.1f µs per window)", times(growth).c_str(),
                  perWindowUs);
    table.row("Window-list copy, growth" + setting, text, "–", "linear: ≤ ×5", met(growth <= 5.0));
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
  std::vector<std::string> names;
  for (const auto& b : (*file)["benchmarks"]) {
    const std::string runName = b.value("run_name", b.value("name", ""));
    if (runName.rfind("Plugin/", 0) != 0) continue;
    const std::string module = runName.substr(7, runName.find('/', 7) - 7);
    if (std::find(names.begin(), names.end(), module) == names.end()) names.push_back(module);
  }
  for (const auto& module : names) {
    const auto a = aggregates(file, "Plugin/" + module + "/");
    if (!a) continue;
    if (!a->error.empty() || !a->ms.count("median")) {
      table.row(module + setting + " overhead", "failed: " + a->error, "–", "< 1 %", "**no**");
      continue;
    }
    const double nominal = a->counter("median", "nominal_ms");
    const double median = a->ms.at("median");
    const double worst = a->ms.count("max") ? a->ms.at("max") : median;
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
    const double fraction = nominal > 0 ? median / nominal : 0;
    const double worstFraction = nominal > 0 ? worst / nominal : 0;
    table.row(label, ms(median) + " (" + percent(fraction) + ")",
              ms(worst) + " (" + percent(worstFraction) + ")", "< 1 %",
              met(worstFraction < kOverheadTargetFraction));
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
    result[r.value("command", "")] = {r.value("median", 0.0), r.value("max", 0.0)};
  }
  return result;
}

// Each peer beside ours: both medians, and ours as a multiple of the peer's.
void peers(Table& table, const fs::path& dir, const char* file, const char* target) {
  const auto results = commands(load(dir / file));
  if (results.empty()) return;
  const std::string ours = "ttsremote ";
  std::optional<std::pair<std::string, Command>> own;
  for (const auto& [command, figures] : results) {
    if (command.rfind(ours, 0) == 0 && command.find(" list") == std::string::npos) own = {command, figures};
  }
  for (const auto& [command, figures] : results) {
    table.row("`" + command + "` (whole command)", ms(figures.median * 1e3), ms(figures.max * 1e3));
  }
  if (!own) return;
  for (const auto& [command, figures] : results) {
    if (command.rfind(ours, 0) == 0 || figures.median <= 0) continue;
    const double ratio = own->second.median / figures.median;
    const bool xdotool = command.rfind("xdotool", 0) == 0;
    table.row("`" + own->first + "` against `" + command + "`", times(ratio), "–",
              xdotool && target != nullptr ? target : "–",
              xdotool && target != nullptr ? met(ratio <= 1.0) : "–");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " DIR\n";
    return 2;
  }
  const fs::path dir = argv[1];
  Table table;
  copies(table, dir, "", "");
  copies(table, dir, "wm-", ", openbox");
  blocks(table, dir);
  pauses(table, dir);
  plugins(table, dir, "", "");
  plugins(table, dir, "-wm", ", openbox,");
  peers(table, dir, "peers-snapshot.json", "≤ ×1 (as fast)");
  peers(table, dir, "peers-run.json", nullptr);
  table.print(std::cout);
  return 0;
}
