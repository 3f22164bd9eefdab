// Loading a plug-in as a host does: with dlopen, from the directory of one flavour.
#pragma once

#include <string>
#include <vector>

namespace ttsremote::test {

// A plug-in library opened with dlopen; closed when this goes away.
class Plugin {
 public:
  // name: "Orrimel"; flavour directory: the sim one unless given.
  explicit Plugin(const std::string& name, const std::string& directory = TTSREMOTE_SIM_DIR);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::string& path() const { return path_; }

  // The exported `execute`, cast to the plug-in's signature.
  template <typename Signature>
  Signature* execute() const {
    return reinterpret_cast<Signature*>(symbol("execute"));
  }

 private:
  void* symbol(const char* name) const;
  std::string path_;
  void* handle_ = nullptr;
};

// The names of every plug-in the build made.
std::vector<std::string> builtPlugins();

}  // namespace ttsremote::test
