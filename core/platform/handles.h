// The handles a real backend hands the core within one call, where the desktop itself has no
// objects to hand out (X11, Windows): event sources, events and window lists, each a number the
// call's Context maps to what it stands for until the core releases it. A stale or empty handle
// finds nothing, so using or releasing one is harmless. Each backend still defines the seam's
// operations itself; these are only their tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <variant>
#include <vector>

#include "platform.h"

namespace ttsremote::platform::handles {

// An event created by createKeyboardEvent or createMouseEvent, until it is released. Posting it
// is the backend's own.
struct Event {
  bool keyboard = false;
  std::uint16_t key = 0;
  bool down = false;
  std::uint32_t mouseType = 0;
  Point point;
  std::uint64_t flags = 0;
};

inline Event keyboardEvent(std::uint16_t key, bool down) noexcept {
  Event event;
  event.keyboard = true;
  event.key = key;
  event.down = down;
  return event;
}

// Only the left button is ever asked for.
inline Event mouseEvent(std::uint32_t type, Point point) noexcept {
  Event event;
  event.mouseType = type;
  event.down = type == kEventLeftMouseDown;
  event.point = point;
  return event;
}

// Event sources carry nothing; they are kept only so that a stale handle is known as one.
class Sources {
 public:
  SourceRef create() noexcept {
    try {
      const auto handle = next_++;
      sources_.insert(handle);
      return static_cast<SourceRef>(handle);
    } catch (...) {
      return SourceRef::none;
    }
  }
  void release(SourceRef source) noexcept { sources_.erase(static_cast<std::uintptr_t>(source)); }

 private:
  std::uintptr_t next_ = 1;
  std::set<std::uintptr_t> sources_;
};

class Events {
 public:
  // none when out of memory.
  EventRef add(const Event& event) noexcept {
    try {
      const auto handle = next_++;
      events_.emplace(handle, event);
      return static_cast<EventRef>(handle);
    } catch (...) {
      return EventRef::none;
    }
  }
  Event* find(EventRef event) noexcept {
    const auto found = events_.find(static_cast<std::uintptr_t>(event));
    return found == events_.end() ? nullptr : &found->second;
  }
  void release(EventRef event) noexcept { events_.erase(static_cast<std::uintptr_t>(event)); }

 private:
  std::uintptr_t next_ = 1;
  std::map<std::uintptr_t, Event> events_;
};

// The window lists the core holds, each a copy shared with whatever else of the call keeps it.
// Entry is the backend's own, with ownerName, ownerPID and bounds as a WindowEntry has them.
template <typename Entry>
class WindowLists {
 public:
  using List = std::shared_ptr<const std::vector<Entry>>;

  // none when out of memory.
  WindowListRef add(List list) noexcept {
    try {
      const auto handle = next_++;
      lists_[handle] = std::move(list);
      return static_cast<WindowListRef>(handle);
    } catch (...) {
      return WindowListRef::none;
    }
  }
  std::size_t count(WindowListRef list) const noexcept {
    const auto found = lists_.find(static_cast<std::uintptr_t>(list));
    return found == lists_.end() ? 0 : found->second->size();
  }
  // Null for a stale handle or an index past the end.
  const Entry* entry(WindowListRef list, std::size_t index) const noexcept {
    const auto found = lists_.find(static_cast<std::uintptr_t>(list));
    if (found == lists_.end() || index >= found->second->size()) return nullptr;
    return &(*found->second)[index];
  }
  void release(WindowListRef list) noexcept { lists_.erase(static_cast<std::uintptr_t>(list)); }

 private:
  std::uintptr_t next_ = 1;
  std::map<std::uintptr_t, List> lists_;
};

// What the seam reads of one entry; a null entry reads as absent.
template <typename Entry>
Value ownerNameOf(const Entry* entry) noexcept {
  if (entry == nullptr) return Absent{};
  try {
    return entry->ownerName;
  } catch (...) {
    return Other{};  // out of memory for the text: not a name the core can match
  }
}

template <typename Entry>
Value ownerPIDOf(const Entry* entry) noexcept {
  if (entry == nullptr) return Absent{};
  const auto* pid = std::get_if<std::int64_t>(&entry->ownerPID);
  if (pid != nullptr) return *pid;
  return std::holds_alternative<Absent>(entry->ownerPID) ? Value{Absent{}} : Value{Other{}};
}

template <typename Entry>
BoundValue boundOf(const Entry* entry, BoundKey key) noexcept {
  if (entry == nullptr) return {};
  const auto* bounds = std::get_if<BoundsDictionary>(&entry->bounds);
  if (bounds == nullptr) return {};
  const Value* values[] = {&bounds->x, &bounds->y, &bounds->width, &bounds->height};
  return {BoundsShape::dictionary, *values[static_cast<std::size_t>(key)]};
}

}  // namespace ttsremote::platform::handles
