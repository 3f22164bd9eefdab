// The target editor's windows: snapshots of the on-screen window list, the match rule, and
// activation of the editor's process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop.h"
#include "platform_types.h"

namespace ttsremote {

// What a plug-in reads from one matching entry. The bounds are whole points, top-left origin.
struct TargetWindow {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Which bounds keys a plug-in reads; keys it does not read may be absent or malformed.
enum BoundsKey : unsigned {
  kBoundsX = 1u << 0,
  kBoundsY = 1u << 1,
  kBoundsWidth = 1u << 2,
  kBoundsHeight = 1u << 3,
};
using BoundsKeys = unsigned;
inline constexpr BoundsKeys kAllBounds = kBoundsX | kBoundsY | kBoundsWidth | kBoundsHeight;

// One snapshot of the on-screen window list, walked for one target name. An entry matches when
// its owner name is text equal to the target name: whole string, case-sensitive. A list that
// could not be had holds no match.
class TargetWindows {
 public:
  TargetWindows(std::optional<platform::WindowList> list, std::string_view targetName);

  // The first matching entry in list order (front to back), or null.
  const platform::WindowEntry* firstMatch() const noexcept;
  // The number of matching entries, from 0 up.
  std::int64_t count() const noexcept;

 private:
  std::optional<platform::WindowList> list_;
  std::string targetName_;
};

bool ownerNameMatches(const platform::WindowEntry& entry, std::string_view targetName) noexcept;

// The entry's process id, when it is a whole number that fits in 32 bits.
std::optional<std::int32_t> readOwnerPID(const platform::WindowEntry& entry) noexcept;

// The entry's bounds for the keys asked, each a whole number of points; nullopt when the bounds
// are absent, not a dictionary, or an asked key is missing or not whole. Keys not asked read 0.
std::optional<TargetWindow> readTargetWindow(const platform::WindowEntry& entry,
                                             BoundsKeys keys) noexcept;

// Takes a fresh snapshot (on-screen windows only, relative to no window).
TargetWindows scanTargetWindows(Desktop& desktop, std::string_view targetName);

// The counting use: the matches of one fresh snapshot.
std::int64_t countTargetWindows(Desktop& desktop, std::string_view targetName);

// What activateTarget asks of the application: all its windows, ignoring other applications.
inline constexpr std::uint64_t kActivationOptions =
    platform::kActivateAllWindows | platform::kActivateIgnoringOtherApps;

// Brings the process to the front with kActivationOptions. The answer is not looked at; a
// process without a running application is not activated.
void activateTarget(Desktop& desktop, std::int32_t ownerPID) noexcept;

// The first-match use: at the first match of the snapshot, activate its process and return the
// entry. Returns null when nothing matched, and also when the match's process id is unusable: the
// caller then goes on as when nothing matched, without falling through to a later entry.
const platform::WindowEntry* activateFirstMatch(Desktop& desktop, const TargetWindows& windows) noexcept;

}  // namespace ttsremote
