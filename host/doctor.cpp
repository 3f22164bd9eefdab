#include "doctor.h"

#include <algorithm>
#include <map>
#include <set>

#include "arguments.h"
#include "commands.h"
#include "exit_status.h"
#include "key_codes.h"
#include "library.h"
#include "numbers.h"
#include "printable.h"
#include "probe.h"
#include "timeline.h"

namespace ttsremote::host {
namespace {

using nlohmann::ordered_json;

// Characters that split an owner name into words: "VoiSona Talk", "voisona-talk".
constexpr std::string_view kWordSeparators = " -_.";
constexpr std::size_t kLevelColumn = 9;

std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : lowered(text)) {
    if (kWordSeparators.find(c) != std::string_view::npos) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// True when `longer` is `shorter` with one word put in somewhere.
bool oneWordMore(const std::vector<std::string>& longer, const std::vector<std::string>& shorter) {
  if (longer.size() != shorter.size() + 1 || shorter.empty()) return false;
  for (std::size_t skip = 0; skip < longer.size(); ++skip) {
    bool same = true;
    for (std::size_t i = 0, k = 0; i < longer.size() && same; ++i) {
      if (i == skip) continue;
      same = longer[i] == shorter[k++];
    }
    if (same) return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += w;
  return text;
}

// How an owner name comes near the one a plug-in looks for; empty when it does not.
std::string nearness(const std::string& target, const std::string& name) {
  if (name == target) return "";
  if (lowered(name) == lowered(target)) return "differs in case";
  const auto nameWords = wordsOf(name), targetWords = wordsOf(target);
  if (oneWordMore(nameWords, targetWords)) return "has a word more";
  if (oneWordMore(targetWords, nameWords)) return "has a word less";
  if (!targetWords.empty() && joined(nameWords) == joined(targetWords)) {
    return "differs in spacing";
  }
  return "";
}

// An owner name or class as a line may show it: quoted, through the host's one escaping rule, as
// `snapshot` shows it, so that no name can break the line or reach the terminal as a control.
std::string quotedName(const std::string& name) { return "\"" + printable(name) + "\""; }

std::string listText(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    text += i == 0 ? "" : i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// The verb after a list of plug-ins: "libOrrimel presses", "libBrennick and libOrrimel press".
std::string verb(const std::vector<const PluginInfo*>& plugins, const char* one, const char* many) {
  return plugins.size() == 1 ? one : many;
}

std::vector<std::string> namesOf(const std::vector<const PluginInfo*>& plugins) {
  std::vector<std::string> names;
  for (const auto* p : plugins) names.push_back(libraryName(*p));
  return names;
}

template <typename Test>
std::vector<const PluginInfo*> those(const std::vector<const PluginInfo*>& plugins, Test test) {
  std::vector<const PluginInfo*> chosen;
  for (const auto* p : plugins) {
    if (test(demandsOf(*p))) chosen.push_back(p);
  }
  return chosen;
}

Finding finding(Level level, std::string topic, const std::vector<const PluginInfo*>& plugins,
                std::string text) {
  Finding f;
  f.level = level;
  f.topic = std::move(topic);
  f.plugins = namesOf(plugins);
  f.text = std::move(text);
  return f;
}

std::string keyLabel(std::uint16_t key) {
  const auto name = keyName(key);
  std::string text = name.value_or("key") + " (" + hexText(key, 2);
  const auto* entry = platform::keyCodeEntry(key);
  if (entry != nullptr && entry->keysym != 0) text += ", keysym " + hexText(entry->keysym, 4);
  return text + ")";
}

std::string presenceText(doctor::Presence presence) {
  switch (presence) {
    case doctor::Presence::onScreen: return "on screen";
    case doctor::Presence::minimised: return "minimised";
    case doctor::Presence::unmapped: return "not mapped";
  }
  return "?";
}

std::string windowText(const doctor::Window& w) {
  std::string text = "window " + w.id;
  if (const auto pid = processId(w.ownerPID)) text += " of pid " + std::to_string(*pid);
  text += " (" + presenceText(w.presence);
  if (w.instance) {
    text += ", WM_CLASS " + quotedName(*w.instance) + ", " +
            quotedName(std::get<std::string>(w.ownerName));
  }
  if (w.executable) {
    text += ", executable " + quotedName(*w.executable) + ", owner name " +
            quotedName(std::get<std::string>(w.ownerName));
  }
  return text + ")";
}

ordered_json windowJson(const doctor::Window& w) {
  ordered_json j;
  j["id"] = w.id;
  j["owner"] = std::get<std::string>(w.ownerName);
  const auto pid = processId(w.ownerPID);
  j["pid"] = pid ? ordered_json(*pid) : ordered_json(nullptr);
  j["presence"] = presenceText(w.presence);
  if (w.instance) j["wmClass"] = {*w.instance, std::get<std::string>(w.ownerName)};
  if (w.executable) j["executable"] = *w.executable;
  return j;
}

// "VOICEVOX" of "VOICEVOX.exe".
std::string executableStem(const std::string& file) {
  const auto dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// ----- The desktop -------------------------------------------------------------------------------

void win32Findings(const doctor::WindowsFacts& facts, const std::vector<const PluginInfo*>& plugins,
                   std::vector<Finding>& out) {
  Finding f = facts.inputDesktop
                  ? finding(Level::ok, "input-desktop", plugins,
                            "this process reaches the desktop that takes input")
                  : finding(Level::problem, "input-desktop", plugins,
                            facts.noInputDesktop + ", so the plug-ins' keys and clicks go nowhere");
  f.details["reached"] = facts.inputDesktop;
  out.push_back(std::move(f));
}

void x11Findings(const doctor::X11Facts& x11, const std::vector<const PluginInfo*>& plugins,
                 std::vector<Finding>& out) {
  const auto posting = those(plugins, [](const Demands& d) {
    return !d.keys.empty() || d.namedKey || d.clicks;
  });
  if (!posting.empty()) {
    out.push_back(x11.xtest
                      ? finding(Level::ok, "xtest", posting, "the X server has XTest, which the keys and clicks go through")
                      : finding(Level::problem, "xtest", posting,
                                "the X server has no XTest: the keys and clicks of " +
                                    listText(namesOf(posting)) + " go nowhere"));
  }
  Finding wm;
  if (!x11.windowManager) {
    wm = finding(Level::warning, "window-manager", plugins,
                 "no window manager announces itself (_NET_SUPPORTING_WM_CHECK): the plug-ins "
                 "raise the editor and give it the keyboard focus themselves");
  } else {
    const std::string name =
        x11.windowManagerName.empty() ? "a window manager" : "window manager " + quotedName(x11.windowManagerName);
    std::vector<std::string> lacks;
    if (!x11.activeWindow) lacks.push_back("_NET_ACTIVE_WINDOW (the plug-ins raise and focus the editor themselves, which it may undo)");
    if (!x11.clientListStacking) lacks.push_back("_NET_CLIENT_LIST_STACKING (the window list follows the root's stacking order)");
    wm = lacks.empty()
             ? finding(Level::ok, "window-manager", plugins,
                       name + " announces _NET_ACTIVE_WINDOW and _NET_CLIENT_LIST_STACKING")
             : finding(Level::warning, "window-manager", plugins,
                       name + " does not announce " + listText(lacks));
    wm.details["name"] = x11.windowManagerName;
  }
  wm.details["running"] = x11.windowManager;
  wm.details["activeWindow"] = x11.activeWindow;
  wm.details["clientListStacking"] = x11.clientListStacking;
  out.push_back(std::move(wm));

  const auto clipboard = those(plugins, [](const Demands& d) { return d.clipboard; });
  if (!clipboard.empty()) {
    const auto names = listText(namesOf(clipboard));
    Finding f = x11.clipboardManager
                    ? finding(Level::ok, "clipboard-manager", clipboard,
                              "a clipboard manager (window " + *x11.clipboardManager +
                                  ") owns CLIPBOARD_MANAGER and takes SAVE_TARGETS: the text " +
                                  names + " put on the clipboard outlives the call")
                    : finding(Level::warning, "clipboard-manager", clipboard,
                              "no clipboard manager: nothing owns CLIPBOARD_MANAGER to take "
                              "SAVE_TARGETS, so the text " + names +
                                  " put on the clipboard ends with the call");
    f.details["owner"] = x11.clipboardManager ? ordered_json(*x11.clipboardManager) : ordered_json(nullptr);
    out.push_back(std::move(f));
  }
}

void macFindings(const doctor::MacFacts& mac, const doctor::Examination& examination,
                 const std::vector<const PluginInfo*>& plugins, std::vector<Finding>& out) {
  const auto posting = those(plugins, [](const Demands& d) {
    return !d.keys.empty() || d.namedKey || d.clicks;
  });
  if (!posting.empty()) {
    out.push_back(mac.accessibilityTrusted
                      ? finding(Level::ok, "accessibility", posting,
                                "this process is trusted for Accessibility, so its keys and clicks reach the editor")
                      : finding(Level::problem, "accessibility", posting,
                                "this process is not trusted for Accessibility (AXIsProcessTrusted): "
                                "macOS drops the keys and clicks of " + listText(namesOf(posting)) +
                                    "; allow the program that runs them in System Settings, Privacy "
                                    "& Security, Accessibility"));
  }
  if (!mac.windowList) {
    out.push_back(finding(Level::problem, "window-list", plugins,
                          "the window list cannot be had, so no plug-in finds its editor"));
    return;
  }
  std::size_t onScreen = 0, named = 0;
  for (const auto& w : examination.windows) {
    if (w.presence != doctor::Presence::onScreen) continue;
    ++onScreen;
    if (std::holds_alternative<std::string>(w.ownerName)) ++named;
  }
  Finding f = onScreen > 0 && named == 0
                  ? finding(Level::problem, "window-list", plugins,
                            "the window list shows " + std::to_string(onScreen) +
                                " windows but no owner names, so no plug-in finds its editor")
                  : finding(Level::ok, "window-list", plugins,
                            "the window list shows " + std::to_string(onScreen) + " windows, " +
                                std::to_string(named) + " of them with an owner name");
  f.details["windows"] = onScreen;
  f.details["named"] = named;
  out.push_back(std::move(f));
}

void screenFinding(const doctor::Examination& examination,
                   const std::vector<const PluginInfo*>& plugins, std::vector<Finding>& out) {
  const auto cursor = those(plugins, [](const Demands& d) { return d.cursor; });
  if (const auto& s = examination.screen) {
    Finding f = finding(Level::ok, "screen", plugins,
                        "main screen " + std::to_string(static_cast<long long>(s->width)) + " x " +
                            std::to_string(static_cast<long long>(s->height)));
    f.details["frame"] = {s->x, s->y, s->width, s->height};
    out.push_back(std::move(f));
  } else if (!cursor.empty()) {
    out.push_back(finding(Level::warning, "screen", cursor,
                          "no main screen: " + listText(namesOf(cursor)) +
                              " cannot read the cursor, so nothing is put back"));
  }
}

void keyFindings(const doctor::Examination& examination,
                 const std::vector<const PluginInfo*>& plugins, std::vector<Finding>& out) {
  const std::set<std::uint16_t> missing(examination.missingKeys.begin(),
                                        examination.missingKeys.end());
  std::set<std::uint16_t> fixed;
  bool anyFixedMissing = false;
  for (const auto& entry : platform::kKeyCodes) {
    std::vector<const PluginInfo*> needing;
    for (const auto* p : plugins) {
      const auto& keys = demandsOf(*p).keys;
      if (std::find(keys.begin(), keys.end(), entry.code) != keys.end()) needing.push_back(p);
    }
    if (needing.empty()) continue;
    fixed.insert(entry.code);
    if (missing.count(entry.code) == 0) continue;
    anyFixedMissing = true;
    Finding f = finding(Level::problem, "keyboard-map", needing,
                        "the keyboard map has no key for " + keyLabel(entry.code) + ", so " +
                            listText(namesOf(needing)) + " cannot press it");
    f.details["key"] = entry.code;
    out.push_back(std::move(f));
  }
  const auto posting = those(plugins, [](const Demands& d) { return !d.keys.empty(); });
  if (!anyFixedMissing && !posting.empty()) {
    out.push_back(finding(Level::ok, "keyboard-map", posting,
                          "the keyboard map has every key that " + listText(namesOf(posting)) +
                              " " + verb(posting, "presses", "press")));
  }
  const auto naming = those(plugins, [](const Demands& d) { return d.namedKey; });
  if (naming.empty()) return;
  std::vector<std::string> gaps;
  ordered_json codes = ordered_json::array();
  for (const auto code : examination.missingKeys) {
    if (fixed.count(code) != 0) continue;
    gaps.push_back(keyLabel(code));
    codes.push_back(code);
  }
  Finding f = gaps.empty()
                  ? finding(Level::ok, "keyboard-map", naming,
                            "the keyboard map has a key for every key code that the `charr` of " +
                                listText(namesOf(naming)) + " may name")
                  : finding(Level::warning, "keyboard-map", naming,
                            "key codes that the `charr` of " + listText(namesOf(naming)) +
                                " may name but the keyboard map lacks, so they are not sent: " +
                                listText(gaps));
  f.details["missing"] = codes;
  out.push_back(std::move(f));
}

// ----- The editors -------------------------------------------------------------------------------

void editorFindings(const std::string& editor, const std::vector<const PluginInfo*>& plugins,
                    const doctor::Examination& examination, bool named,
                    std::vector<Finding>& out) {
  const auto who = listText(namesOf(plugins));
  std::vector<const doctor::Window*> exact;
  for (const auto& w : examination.windows) {
    if (w.presence == doctor::Presence::onScreen && w.ownerName == platform::Value{editor}) {
      exact.push_back(&w);
    }
  }
  if (!exact.empty()) {
    // The plug-ins use the front one: it must have a process and bounds they can read.
    const doctor::Window& front = *exact.front();
    std::set<std::int32_t> pids;
    for (const auto* w : exact) {
      if (const auto pid = processId(w->ownerPID)) pids.insert(*pid);
    }
    std::string pidText;
    for (const auto pid : pids) pidText += (pidText.empty() ? "pid " : ", ") + std::to_string(pid);
    const auto* bounds = std::get_if<platform::BoundsDictionary>(&front.bounds);
    const bool readable = bounds != nullptr && wholeNumber(bounds->x) && wholeNumber(bounds->y) &&
                          wholeNumber(bounds->width) && wholeNumber(bounds->height);
    Finding f;
    if (!processId(front.ownerPID)) {
      f = finding(Level::problem, "editor", plugins,
                  quotedName(editor) + " is on screen, but its front " + windowText(front) +
                      " has no usable process id, so " + who + " cannot bring it to the front");
    } else if (!readable) {
      f = finding(Level::problem, "editor", plugins,
                  quotedName(editor) + " is on screen, but its front " + windowText(front) +
                      " has bounds that are not whole numbers, so " + who + " " +
                      verb(plugins, "clicks", "click") + " nothing");
    } else {
      f = finding(Level::ok, "editor", plugins,
                  quotedName(editor) + " is on screen: " + std::to_string(exact.size()) +
                      (exact.size() == 1 ? " window" : " windows") +
                      (pidText.empty() ? "" : " of " + pidText) + ", for " + who);
    }
    f.details["editor"] = editor;
    f.details["windows"] = exact.size();
    out.push_back(std::move(f));
    return;
  }

  bool nearMiss = false;
  for (const auto& w : examination.windows) {
    const auto* name = std::get_if<std::string>(&w.ownerName);
    if (name == nullptr) continue;
    std::string how;
    if (*name == editor) {
      how = w.presence == doctor::Presence::minimised ? "it is minimised" : "it is not mapped";
    } else if (const auto near = nearness(editor, *name); !near.empty()) {
      how = "its name " + quotedName(*name) + " " + near;
    } else if (w.instance && (*w.instance == editor || !nearness(editor, *w.instance).empty())) {
      how = "its WM_CLASS instance " + quotedName(*w.instance) + " comes near, but the class is " +
            quotedName(*name);
    } else if (const auto stem = w.executable ? executableStem(*w.executable) : std::string();
               !stem.empty() && (stem == editor || !nearness(editor, stem).empty())) {
      how = "its executable " + quotedName(*w.executable) +
            " comes near, but the owner name, from the executable's FileDescription or "
            "ProductName, is " + quotedName(*name);
    } else {
      continue;
    }
    nearMiss = true;
    Finding f = finding(Level::problem, "editor", plugins,
                        quotedName(editor) + " is not on screen, but " + windowText(w) +
                            " comes near: " + how + "; " + who + " " + verb(plugins, "looks", "look") +
                            " for " + quotedName(editor) +
                            " exactly");
    f.details["editor"] = editor;
    f.details["nearMiss"] = windowJson(w);
    f.details["how"] = how;
    out.push_back(std::move(f));
  }
  if (nearMiss) return;
  Finding f = finding(named ? Level::problem : Level::warning, "editor", plugins,
                      quotedName(editor) + " is not on screen and no window comes near it (is it "
                                           "running?), so " + who + " " +
                          verb(plugins, "finds", "find") + " nothing to work on");
  f.details["editor"] = editor;
  out.push_back(std::move(f));
}

const char* levelName(Level level) {
  switch (level) {
    case Level::ok: return "ok";
    case Level::warning: return "warning";
    case Level::problem: return "problem";
  }
  return "?";
}

// Any single line: a finding's text may quote a window manager's name.
std::string oneLine(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return text;
}

}  // namespace

const Demands& demandsOf(const PluginInfo& plugin) { return plugin.demands; }

doctor::Request requestFor(const std::vector<const PluginInfo*>& plugins) {
  std::set<std::uint16_t> keys;
  for (const auto* p : plugins) {
    const auto& d = demandsOf(*p);
    keys.insert(d.keys.begin(), d.keys.end());
    if (d.namedKey) {
      for (const auto& entry : platform::kKeyCodes) keys.insert(entry.code);
    }
  }
  return {{keys.begin(), keys.end()}};
}

std::vector<Finding> diagnose(const doctor::Examination& examination,
                              const std::vector<const PluginInfo*>& plugins, bool named) {
  std::vector<Finding> out;
  if (examination.x11) {
    const auto& x11 = *examination.x11;
    if (!x11.connected) {
      Finding f = finding(Level::problem, "display", plugins,
                          x11.display.empty()
                              ? "no X display: DISPLAY is not set, so the plug-ins find no editor and send nothing"
                              : "no X display: " + quotedName(x11.display) +
                                    " cannot be opened, so the plug-ins find no editor and send nothing");
      f.details["display"] = x11.display;
      out.push_back(std::move(f));
      return out;
    }
    Finding f = finding(Level::ok, "display", plugins, "X display " + quotedName(x11.display) + " is open");
    f.details["display"] = x11.display;
    out.push_back(std::move(f));
    x11Findings(x11, plugins, out);
  }
  if (examination.macos) macFindings(*examination.macos, examination, plugins, out);
  if (examination.win32) win32Findings(*examination.win32, plugins, out);
  screenFinding(examination, plugins, out);
  if (examination.x11 || examination.win32) keyFindings(examination, plugins, out);

  // One line per editor, for all the plug-ins that look for it, in the order of the plug-ins.
  std::vector<std::string> editors;
  std::map<std::string, std::vector<const PluginInfo*>> byEditor;
  for (const auto* p : plugins) {
    const std::string editor(p->editor);
    if (byEditor.count(editor) == 0) editors.push_back(editor);
    byEditor[editor].push_back(p);
  }
  for (const auto& editor : editors) {
    editorFindings(editor, byEditor[editor], examination, named, out);
  }
  if (examination.cutShort) {
    // What the look did not reach may stand in the way: nothing it found is vouched for.
    for (auto& f : out) {
      if (f.level != Level::ok || f.topic == "display") continue;
      f.level = Level::warning;
      f.text += " (as far as the look went)";
    }
    Finding f = finding(Level::warning, "look", plugins,
                        "the look at the desktop was cut short (" +
                            printable(*examination.cutShort) +
                            "): what it did not reach is not known");
    out.insert(out.begin() + (out.empty() ? 0 : 1), std::move(f));
  }
  for (auto& f : out) f.text = oneLine(std::move(f.text));
  return out;
}

std::string findingLine(const Finding& finding) {
  std::string level = levelName(finding.level);
  level.resize(std::max(level.size() + 1, kLevelColumn), ' ');
  return level + finding.text;
}

std::string findingJson(const Finding& finding) {
  ordered_json j;
  j["level"] = levelName(finding.level);
  j["topic"] = finding.topic;
  j["plugins"] = finding.plugins;
  j["text"] = finding.text;
  for (const auto& item : finding.details.items()) j[item.key()] = item.value();
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

int doctorCommand(const std::vector<std::string>& words, bool json, std::ostream& out,
                  std::ostream& err) {
  std::vector<const PluginInfo*> chosen;
  if (words.size() > 1) throw UsageError("doctor takes at most one plug-in's name");
  if (words.empty()) {
    for (const auto& p : plugins()) chosen.push_back(&p);
  } else {
    chosen.push_back(&namedPlugin(words, "doctor"));
  }

  const DesktopLibrary library;
  const auto examine = library.function<doctor::ExamineFunction>(doctor::kExamineSymbol);
  if (examine == nullptr) {
    err << errorLine("no real desktop backend is built on this platform (" +
                     library.file().string() + " is missing), so there is no desktop to examine");
    return kExitNotLoaded;
  }
  const doctor::Request request = requestFor(chosen);
  doctor::Examination examination;
  std::string problem;
  if (!examine(&request, &examination, &problem)) {
    err << errorLine("the desktop could not be examined: " + problem);
    return kExitBroken;
  }
  const auto findings = diagnose(examination, chosen, !words.empty());
  bool blocked = false;
  for (const auto& f : findings) {
    out << (json ? findingJson(f) : findingLine(f)) << "\n";
    blocked = blocked || f.level == Level::problem;
  }
  out.flush();
  return blocked ? kExitFailed : kExitDone;
}

}  // namespace ttsremote::host
