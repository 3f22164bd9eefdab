/*
 * Loads shared libraries found relative to the running executable and calls a plug-in's `execute`
 * with arguments known only at run time. The parameter list picks a function type one argument at
 * a time, and the untyped symbol is then cast to it. A capturing call wraps this in a redirection
 * of descriptor 1 to a temporary file, undone before the text is read back. That redirection
 * affects the whole process while the call lasts. A missing plug-in throws, whereas a missing
 * desktop library only yields null functions.
 */
#include "library.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "loader.h"
#include "probe.h"

namespace ttsremote::host {
namespace {

// ----- One call, cast to the plug-in's signature --------------------------------------------------

template <typename T>
T passed(const Argument& argument);
template <>
std::int64_t passed(const Argument& argument) {
  return std::get<std::int64_t>(argument);
}
template <>
std::uint16_t passed(const Argument& argument) {
  return std::get<std::uint16_t>(argument);
}
// The pointer leads into the string held by `arguments`, so that vector must stay alive and
// unchanged until `execute` returns.
template <>
const char* passed(const Argument& argument) {
  return std::get<std::string>(argument).c_str();
}

// Pairs the parameter type at each position with the argument at the same index. The indexing is
// unchecked, so there must be at least as many arguments as parameters.
template <typename... Params, std::size_t... I>
std::int64_t callWith(void* symbol, [[maybe_unused]] const std::vector<Argument>& arguments,
                      std::index_sequence<I...>) {
  auto* execute = reinterpret_cast<std::int64_t (*)(Params...)>(symbol);
  return execute(passed<Params>(arguments[I])...);
}

template <typename... Params>
std::int64_t callAs(void* symbol, const std::vector<Argument>& arguments) {
  return callWith<Params...>(symbol, arguments, std::index_sequence_for<Params...>{});
}

// `execute` cast to the signature the types spell, taken one argument at a time: every signature
// of up to kMaxArguments arguments has its instance, so a new plug-in needs nothing here.
template <typename... Params>
std::int64_t callAsTyped(void* symbol, const std::vector<Argument>& arguments,
                         std::span<const Parameter> rest) {
  // For parameters (text, integer) the types grow from <> to <const char*> to <const char*,
  // std::int64_t>; then `rest` is empty and the call is made.
  if (rest.empty()) return callAs<Params...>(symbol, arguments);
  // Ends the compile-time recursion; without this bound the templates would instantiate themselves
  // without end.
  if constexpr (sizeof...(Params) < kMaxArguments) {
    const auto next = rest.subspan(1);
    switch (rest.front().type) {
      case ArgumentType::integer:
        return callAsTyped<Params..., std::int64_t>(symbol, arguments, next);
      case ArgumentType::keyCode:
        return callAsTyped<Params..., std::uint16_t>(symbol, arguments, next);
      case ArgumentType::text:
        return callAsTyped<Params..., const char*>(symbol, arguments, next);
    }
  }
  throw std::logic_error("no way to call an execute of more than " +
                         std::to_string(kMaxArguments) + " arguments");
}

// ----- Standard output of the call ------------------------------------------------------------------

class CapturedOutput {
 public:
  CapturedOutput() {
    // Text already buffered belongs to the host and must leave before descriptor 1 changes, or it
    // would land in the capture.
    std::cout.flush();
    std::fflush(stdout);
    file_ = std::tmpfile();
    if (file_ == nullptr) return;
    saved_ = dup(STDOUT_FILENO);
    // After a failed redirection `saved_` is -1 again, which `finish` reads as nothing captured;
    // the call then prints to the ordinary output.
    if (saved_ < 0 || dup2(fileno(file_), STDOUT_FILENO) < 0) restore();
  }
  ~CapturedOutput() {
    restore();
    if (file_ != nullptr) std::fclose(file_);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::string finish() {
    const bool captured = saved_ >= 0;
    restore();
    std::string text;
    if (!captured || file_ == nullptr) return text;
    // Descriptor 1 shared this file's offset, so it stands at the end of what was written.
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  // Flushes first, so that the call's buffered text still reaches the file. Safe to repeat:
  // `finish` and the destructor both come here, and the second time does nothing.
  void restore() {
    if (saved_ < 0) return;
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }

  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

}  // namespace

BuildPlaces buildPlaces() {
  const auto executable = loader::executablePath();
  // /x/build/bin/ttsremote gives /x/build.
  const std::filesystem::path build =
      executable.empty() ? std::filesystem::current_path() / "build"
                         : executable.parent_path().parent_path();
  std::error_code error;
  const auto installedPlugins = build / "lib" / "ttsremote";
  // A `plugins` directory wins, so a build tree that also has lib/ttsremote still counts as a
  // build tree.
  if (!std::filesystem::exists(build / "plugins", error) &&
      std::filesystem::is_directory(installedPlugins, error)) {
    return {build, installedPlugins / "sim", installedPlugins, true};
  }
  return {build, build / "sim", build / "plugins", false};
}

DesktopLibrary::DesktopLibrary()
    : file_(buildPlaces().build / "lib" / probe::kLibraryFileName) {
  std::string ignored;
  handle_ = loader::load(file_, ignored);
}

DesktopLibrary::~DesktopLibrary() {
  if (handle_ != nullptr) loader::unload(handle_);
}

void* DesktopLibrary::symbol(const char* name) const noexcept {
  return handle_ == nullptr ? nullptr : loader::symbol(handle_, name);
}

std::string libraryFileName(const PluginInfo& plugin) {
  return libraryName(plugin) + loader::kLibrarySuffix;
}

PluginLibrary::PluginLibrary(const std::filesystem::path& file, const std::string& buildHint) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    throw LoadError(file.string() + " is not built; " + buildHint);
  }
  std::string why;
  handle_ = loader::load(file, why);
  if (handle_ == nullptr) throw LoadError("cannot load " + file.string() + ": " + why);
  execute_ = loader::symbol(handle_, "execute");
  if (execute_ == nullptr) {
    // A constructor that throws gets no destructor call, so the handle is released here.
    loader::unload(handle_);
    throw LoadError(file.string() + " has no exported function execute");
  }
}

PluginLibrary::~PluginLibrary() { loader::unload(handle_); }

std::int64_t PluginLibrary::call(const PluginInfo& plugin,
                                 const std::vector<Argument>& arguments) const {
  return callAsTyped<>(execute_, arguments, plugin.parameters);
}

CallOutcome callCapturingOutput(const PluginLibrary& library, const PluginInfo& plugin,
                                const std::vector<Argument>& arguments) {
  // Its destructor puts standard output back even when the call throws.
  CapturedOutput output;
  CallOutcome outcome;
  outcome.value = library.call(plugin, arguments);
  outcome.output = output.finish();
  return outcome;
}

}  // namespace ttsremote::host
