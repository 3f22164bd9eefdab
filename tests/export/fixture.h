// What the export suites share: the desktop each test starts on (the editor's main window behind
// the host's, an earlier image on the clipboard) and the plug-in loaded as a host loads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sim.h"
#include "support/plugin.h"

namespace ttsremote::test {

inline constexpr const char* kPath = "/Users/kai/Exports/take 1.wav";
inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
inline const sim::ClipboardItem kEarlierImage{"public.png", "\x89PNG"};

// A clipboard that holds `text` as its one plain string.
inline std::vector<sim::ClipboardItem> plainString(const std::string& text) {
  return {{std::string(platform::kPasteboardTypeString), text}};
}

// The host's window, in front of what a test lays out behind it.
inline sim::Window hostWindow() { return window("host", "ttsremote", kHostPid, 0, 0, 400, 300); }

// One export plug-in, `execute` cast to its signature, called on the usual desktop of `editor`.
template <typename Execute>
class ExportCall : public testing::Test {
 protected:
  ExportCall(const char* plugin, const char* editor) : plugin_(plugin), editor_(editor) {}

  void SetUp() override {
    setUpEditorDesktop(editor_);
    sim::setClipboard({kEarlierImage});
  }

 private:
  Plugin plugin_;
  std::string editor_;

 protected:
  Execute* const execute = plugin_.template execute<Execute>();
};

// A fixture's tests over a table of cases.
template <typename Fixture, typename Case>
class WithCases : public Fixture, public testing::WithParamInterface<Case> {};

}  // namespace ttsremote::test
