// The runtime's reference DLL for pe-check --runtime: an `execute` that uses the C++ runtime as
// the plug-ins do (strings, exceptions), linked as they are, so that what it carries beyond its
// own code (mingw-w64's TLS callbacks) is what the runtime brings to every plug-in.
#include <cstdint>
#include <string>

#include "entry.h"

extern "C" TTSREMOTE_EXPORT std::int64_t execute(const char* text) {
  return ttsremote::guardedCall([&] { return static_cast<std::int64_t>(std::string(text).size()); });
}
