// The test driver library (driver.cpp), loaded as a host loads a plug-in: the core on the X11
// backend with entry points that the tests need and no plug-in has.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ttsremote::x11test {

class Driver {
 public:
  Driver() : handle_(dlopen(X11_TEST_DRIVER, RTLD_NOW | RTLD_LOCAL)) {}
  ~Driver() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  bool loaded() const { return handle_ != nullptr; }
  template <typename Signature>
  Signature* get(const char* name) const {
    return reinterpret_cast<Signature*>(dlsym(handle_, name));
  }
  std::int64_t clipboard(const char* text, double seconds) const {
    return get<std::int64_t(const char*, double)>("ttsremoteDriverClipboard")(text, seconds);
  }
  std::int64_t keys(std::int32_t pid, const std::vector<std::uint16_t>& keys,
                    std::uint64_t flags) const {
    return get<std::int64_t(std::int32_t, const std::uint16_t*, std::size_t, std::uint64_t)>(
        "ttsremoteDriverKeys")(pid, keys.data(), keys.size(), flags);
  }
  std::int64_t hold(double before, double hold, bool buttonFirst) const {
    return get<std::int64_t(double, double, bool)>("ttsremoteDriverHold")(before, hold, buttonFirst);
  }
  std::int64_t survive(double seconds) const {
    return get<std::int64_t(double)>("ttsremoteDriverSurvive")(seconds);
  }

 private:
  void* handle_;
};

}  // namespace ttsremote::x11test
