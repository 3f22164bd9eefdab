#include "windows.h"

#include <utility>

#include "numbers.h"
#include "platform.h"

namespace ttsremote {

TargetWindows::TargetWindows(Desktop& desktop, std::string_view targetName)
    : context_(desktop.context()),
      list_(platform::copyWindowInfo(context_, platform::kWindowListOptionOnScreenOnly,
                                     platform::kNullWindowID, targetName)),
      targetName_(targetName) {
  if (listed()) size_ = platform::windowCount(context_, list_);
}

TargetWindows::~TargetWindows() { platform::releaseWindowList(context_, list_); }

bool TargetWindows::stepMatches() const noexcept {
  const auto owner = platform::windowOwnerName(context_, list_, walked_++);
  const auto* name = std::get_if<std::string>(&owner);
  if (name == nullptr || *name != targetName_) return false;
  if (!first_) first_ = walked_ - 1;
  ++matches_;
  return true;
}

std::optional<TargetWindows::Match> TargetWindows::firstMatch() const noexcept {
  while (!first_ && walked_ < size_) stepMatches();
  if (!first_) return std::nullopt;
  return Match{this, *first_};
}

std::int64_t TargetWindows::count() const noexcept {
  while (walked_ < size_) stepMatches();
  return matches_;
}

std::optional<std::int32_t> readOwnerPID(const TargetWindows::Match& match) noexcept {
  const auto& windows = *match.windows;
  return processId(platform::windowOwnerPID(windows.context_, windows.list_, match.index));
}

std::optional<TargetWindow> readTargetWindow(const TargetWindows::Match& match,
                                             BoundsKeys keys) noexcept {
  const auto& windows = *match.windows;
  TargetWindow window;
  // Read in the order X, Y, Width, Height, each only when asked.
  const std::pair<BoundsKey, std::pair<platform::BoundKey, std::int64_t*>> fields[] = {
      {kBoundsX, {platform::BoundKey::x, &window.x}},
      {kBoundsY, {platform::BoundKey::y, &window.y}},
      {kBoundsWidth, {platform::BoundKey::width, &window.width}},
      {kBoundsHeight, {platform::BoundKey::height, &window.height}},
  };
  for (const auto& [key, field] : fields) {
    if ((keys & key) == 0) continue;
    const auto bound = platform::windowBound(windows.context_, windows.list_, match.index,
                                             field.first);
    if (bound.bounds != platform::BoundsShape::dictionary) return std::nullopt;
    const auto value = wholeNumber(bound.value);
    if (!value) return std::nullopt;
    *field.second = *value;
  }
  return window;
}

TargetWindows scanTargetWindows(Desktop& desktop, std::string_view targetName) {
  return TargetWindows(desktop, targetName);
}

std::optional<std::int64_t> countTargetWindows(Desktop& desktop, std::string_view targetName) {
  const auto windows = scanTargetWindows(desktop, targetName);
  if (!windows.listed()) return std::nullopt;
  return windows.count();
}

void activateTarget(Desktop& desktop, std::int32_t ownerPID) noexcept {
  const auto application = platform::runningApplication(desktop.context(), ownerPID);
  if (!application) return;
  platform::activateApplication(desktop.context(), *application, kActivationOptions);
}

std::optional<TargetWindows::Match> activateFirstMatch(Desktop& desktop,
                                                       const TargetWindows& windows) noexcept {
  const auto match = windows.firstMatch();
  if (!match) return std::nullopt;
  const auto pid = readOwnerPID(*match);
  if (!pid) return std::nullopt;
  activateTarget(desktop, *pid);
  return match;
}

}  // namespace ttsremote
