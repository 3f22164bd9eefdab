// The target editor's windows: snapshots of the on-screen window list, the match rule, and
// activation of the editor's process.
#pragma once

#include <cstddef>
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

// One snapshot of the on-screen window list, walked front to back for one target name. An entry
// matches when its owner name is text equal to the target name: whole string, case-sensitive.
// The walk reads owner names as far as it goes and nothing else; the process id and the bounds
// are read only of a match the caller acts on. A list that could not be had holds no match.
// The snapshot is released when this goes; the desktop must outlive it.
class TargetWindows {
 public:
  TargetWindows(Desktop& desktop, std::string_view targetName);
  ~TargetWindows();
  TargetWindows(const TargetWindows&) = delete;
  TargetWindows& operator=(const TargetWindows&) = delete;

  // Whether the window list could be had.
  bool listed() const noexcept { return list_ != platform::WindowListRef::none; }

  // One matching entry, to read its process id and bounds from.
  struct Match {
    const TargetWindows* windows;
    std::size_t index;
  };

  // The first matching entry in list order, or nullopt; the walk stops there.
  std::optional<Match> firstMatch() const noexcept;
  // The number of matching entries, from 0 up: the walk goes on to the end of the list.
  std::int64_t count() const noexcept;

 private:
  friend std::optional<std::int32_t> readOwnerPID(const Match& match) noexcept;
  friend std::optional<TargetWindow> readTargetWindow(const Match& match, BoundsKeys keys) noexcept;

  // Reads the owner name of the next entry: true when it matches.
  bool stepMatches() const noexcept;

  platform::Context* context_;
  platform::WindowListRef list_;
  std::string targetName_;
  std::size_t size_ = 0;
  // How far the walk has read, the matches it met, and the first of them.
  mutable std::size_t walked_ = 0;
  mutable std::int64_t matches_ = 0;
  mutable std::optional<std::size_t> first_;
};

// The match's process id, when it is a whole number that fits in 32 bits.
std::optional<std::int32_t> readOwnerPID(const TargetWindows::Match& match) noexcept;

// The match's bounds for the keys asked, in the order X, Y, Width, Height, each a whole number of
// points; nullopt when the bounds are absent, not a dictionary, or an asked key is missing or not
// whole. Keys not asked are not read and give 0.
std::optional<TargetWindow> readTargetWindow(const TargetWindows::Match& match,
                                             BoundsKeys keys) noexcept;

// Takes a fresh snapshot (on-screen windows only, relative to no window).
TargetWindows scanTargetWindows(Desktop& desktop, std::string_view targetName);

// The counting use: the matches of one fresh snapshot (owner names only); nullopt when the window
// list could not be had, which is no answer at all, never "no windows".
std::optional<std::int64_t> countTargetWindows(Desktop& desktop, std::string_view targetName);

// What activateTarget asks of the application: all its windows, ignoring other applications.
inline constexpr std::uint64_t kActivationOptions =
    platform::kActivateAllWindows | platform::kActivateIgnoringOtherApps;

// Brings the process to the front with kActivationOptions. The answer is not looked at; a
// process without a running application is not activated.
void activateTarget(Desktop& desktop, std::int32_t ownerPID) noexcept;

// The first-match use: at the first match of the snapshot, activate its process and return the
// entry. Returns nullopt when nothing matched, and also when the match's process id is unusable: the
// caller then goes on as when nothing matched, without falling through to a later entry.
std::optional<TargetWindows::Match> activateFirstMatch(Desktop& desktop,
                                                       const TargetWindows& windows) noexcept;

}  // namespace ttsremote
