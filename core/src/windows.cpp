#include "windows.h"

#include <utility>

#include "numbers.h"
#include "platform.h"

namespace ttsremote {

TargetWindows::TargetWindows(std::optional<platform::WindowList> list, std::string_view targetName)
    : list_(std::move(list)), targetName_(targetName) {}

const platform::WindowEntry* TargetWindows::firstMatch() const noexcept {
  if (!list_) return nullptr;
  for (const auto& entry : *list_) {
    if (ownerNameMatches(entry, targetName_)) return &entry;
  }
  return nullptr;
}

std::int64_t TargetWindows::count() const noexcept {
  std::int64_t matches = 0;
  if (!list_) return matches;
  for (const auto& entry : *list_) {
    if (ownerNameMatches(entry, targetName_)) ++matches;
  }
  return matches;
}

bool ownerNameMatches(const platform::WindowEntry& entry, std::string_view targetName) noexcept {
  const auto* name = std::get_if<std::string>(&entry.ownerName);
  return name != nullptr && *name == targetName;
}

std::optional<std::int32_t> readOwnerPID(const platform::WindowEntry& entry) noexcept {
  return processId(entry.ownerPID);
}

std::optional<TargetWindow> readTargetWindow(const platform::WindowEntry& entry,
                                             BoundsKeys keys) noexcept {
  const auto* bounds = std::get_if<platform::BoundsDictionary>(&entry.bounds);
  if (bounds == nullptr) return std::nullopt;
  TargetWindow window;
  // Read in the order X, Y, Width, Height, each only when asked.
  const std::pair<BoundsKey, std::pair<const platform::Value*, std::int64_t*>> fields[] = {
      {kBoundsX, {&bounds->x, &window.x}},
      {kBoundsY, {&bounds->y, &window.y}},
      {kBoundsWidth, {&bounds->width, &window.width}},
      {kBoundsHeight, {&bounds->height, &window.height}},
  };
  for (const auto& [key, field] : fields) {
    if ((keys & key) == 0) continue;
    const auto value = wholeNumber(*field.first);
    if (!value) return std::nullopt;
    *field.second = *value;
  }
  return window;
}

TargetWindows scanTargetWindows(Desktop& desktop, std::string_view targetName) {
  return TargetWindows(platform::copyWindowInfo(desktop.context(),
                                                platform::kWindowListOptionOnScreenOnly,
                                                platform::kNullWindowID),
                       targetName);
}

std::int64_t countTargetWindows(Desktop& desktop, std::string_view targetName) {
  return scanTargetWindows(desktop, targetName).count();
}

void activateTarget(Desktop& desktop, std::int32_t ownerPID) noexcept {
  const auto application = platform::runningApplication(desktop.context(), ownerPID);
  if (!application) return;
  platform::activateApplication(desktop.context(), *application, kActivationOptions);
}

const platform::WindowEntry* activateFirstMatch(Desktop& desktop,
                                                const TargetWindows& windows) noexcept {
  const auto* match = windows.firstMatch();
  if (match == nullptr) return nullptr;
  const auto pid = readOwnerPID(*match);
  if (!pid) return nullptr;
  activateTarget(desktop, *pid);
  return match;
}

}  // namespace ttsremote
