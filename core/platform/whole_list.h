// The whole window list through the seam, every value of every entry: what the desktop probe and
// the doctor show. A plug-in's scan never reads this much (core/src/windows.cpp).
#pragma once

#include <optional>
#include <vector>

#include "platform.h"

namespace ttsremote::platform {

inline WindowEntry wholeEntry(Context* context, WindowListRef list, std::size_t index) {
  WindowEntry entry{windowOwnerName(context, list, index), windowOwnerPID(context, list, index),
                    Absent{}};
  const auto x = windowBound(context, list, index, BoundKey::x);
  if (x.bounds == BoundsShape::other) entry.bounds = Other{};
  if (x.bounds != BoundsShape::dictionary) return entry;
  entry.bounds = BoundsDictionary{x.value, windowBound(context, list, index, BoundKey::y).value,
                                  windowBound(context, list, index, BoundKey::width).value,
                                  windowBound(context, list, index, BoundKey::height).value};
  return entry;
}

// nullopt when the list cannot be had. May throw for want of memory (the list is released).
inline std::optional<std::vector<WindowEntry>> wholeWindowList(Context* context,
                                                               std::uint32_t option) {
  struct Held {
    Context* context;
    WindowListRef list;
    ~Held() { releaseWindowList(context, list); }
  } held{context, copyWindowInfo(context, option, kNullWindowID, {})};
  if (held.list == WindowListRef::none) return std::nullopt;
  const auto count = windowCount(context, held.list);
  std::vector<WindowEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) entries.push_back(wholeEntry(context, held.list, i));
  return entries;
}

}  // namespace ttsremote::platform
