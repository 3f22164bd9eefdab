#include "support/loader.h"

#include <dlfcn.h>

#include <sstream>
#include <stdexcept>

namespace ttsremote::test {
namespace {

#ifdef __APPLE__
constexpr const char* kLibrarySuffix = ".dylib";
#else
constexpr const char* kLibrarySuffix = ".so";
#endif

}  // namespace

Plugin::Plugin(const std::string& name, const std::string& directory)
    : path_(directory + "/lib" + name + kLibrarySuffix) {
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error("cannot load " + path_ + ": " + dlerror());
}

Plugin::~Plugin() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* Plugin::symbol(const char* name) const {
  void* found = dlsym(handle_, name);
  if (found == nullptr) throw std::runtime_error(path_ + " has no " + name);
  return found;
}

std::vector<std::string> builtPlugins() {
  std::vector<std::string> names;
  std::stringstream list(TTSREMOTE_PLUGIN_NAMES);
  for (std::string name; std::getline(list, name, ',');) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace ttsremote::test
