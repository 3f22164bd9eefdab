// The exported C entry of a plug-in.
#pragma once

#include <cstdint>

#define TTSREMOTE_EXPORT __attribute__((visibility("default")))

namespace ttsremote {

// Nothing may escape into the host's process: an exception (only running out of memory can raise
// one) ends the call with -1, the plug-ins' result for a call that could not finish.
inline constexpr std::int64_t kCallFailed = -1;

template <typename Call>
std::int64_t guardedCall(Call call) noexcept {
  try {
    return call();
  } catch (...) {
    return kCallFailed;
  }
}

}  // namespace ttsremote
