// libLunsett: makes COEIROINK export its speech by a keyboard shortcut that the host chooses:
// Escape first, then the key `charr` alone (`mod` 0) or with Command (`mod` 1). Any other
// `mod` sends no shortcut and writes the line "Nothing" to standard output.

#include <cstdint>
#include <string_view>

#include "automation.h"
#include "plugin.h"
#include "sequences/shortcut_export.h"

namespace Lunsett {

using namespace ttsremote;

constexpr std::string_view kTargetName = kDescriptor.targetName;
constexpr std::int64_t kModKeyAlone = 0;
constexpr std::int64_t kModWithCommand = 1;
constexpr std::int64_t kDone = 1;

// The steps, in order: pressEscapeThenShortcut in sequences/shortcut_export.h.
constexpr ShortcutExport kSequence{
    .targetName = kTargetName,
    .pauseAfterScan = 0.1,
    .escape = 0x35,  // Escape
    .pauseEscapeDownToUp = 0.2,
    .pauseAfterEscape = 0.05,
    .pauseShortcutDownToUp = 0.2,
    .commandFlags = kCommand,
    .nothingLine = "Nothing\n",
};

std::int64_t save(std::int64_t mod, std::uint16_t charr) {
  Desktop desktop;
  const auto shortcut = mod == kModKeyAlone      ? Shortcut::kKeyAlone
                        : mod == kModWithCommand ? Shortcut::kWithCommand
                                                 : Shortcut::kNothing;
  pressEscapeThenShortcut(desktop, kSequence, shortcut, charr);
  return kDone;
}

std::int64_t execute(std::int64_t mod, std::uint16_t charr) { return save(mod, charr); }

}  // namespace Lunsett

extern "C" TTSREMOTE_EXPORT std::int64_t execute(std::int64_t mod, std::uint16_t charr) {
  return ttsremote::guardedCall([&] { return Lunsett::execute(mod, charr); });
}
