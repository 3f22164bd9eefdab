// The exported C entry of a plug-in.
#pragma once

#include <cstdint>

// A DLL exports what is marked dllexport, and then nothing else; elsewhere the symbol is the one
// left visible.
#ifdef _WIN32
#define TTSREMOTE_EXPORT __declspec(dllexport)
#else
#define TTSREMOTE_EXPORT __attribute__((visibility("default")))
#endif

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
