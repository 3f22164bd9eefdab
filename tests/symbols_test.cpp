// Every built plug-in, in every flavour: exports only `execute`, has its bare file name as
// SONAME, and depends on no other plug-in.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>

#include "support/plugin.h"

namespace ttsremote {
namespace {

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  return output;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) result.push_back(line);
  }
  return result;
}

std::vector<std::string> libraries() {
  std::vector<std::string> paths;
  for (const auto& name : test::builtPlugins()) {
    for (const std::string directory : {TTSREMOTE_SIM_DIR, TTSREMOTE_DESKTOP_DIR}) {
      const auto path = directory + "/lib" + name + ".so";
      if (std::filesystem::exists(path)) paths.push_back(path);
    }
  }
  return paths;
}

TEST(PluginLibraries, EveryPluginIsBuiltInTheSimFlavour) {
  for (const auto& name : test::builtPlugins()) {
    EXPECT_TRUE(std::filesystem::exists(std::string(TTSREMOTE_SIM_DIR) + "/lib" + name + ".so"))
        << name;
  }
  EXPECT_FALSE(test::builtPlugins().empty());
}

TEST(PluginLibraries, ExportOnlyExecute) {
  for (const auto& path : libraries()) {
    const auto symbols = lines(run("nm -D --defined-only --format=posix '" + path + "' | cut -d' ' -f1"));
    EXPECT_EQ(symbols, std::vector<std::string>{"execute"}) << path;
  }
}

TEST(PluginLibraries, SonameIsTheBareFileName) {
  for (const auto& path : libraries()) {
    const auto dynamic = run("readelf -d '" + path + "'");
    const auto file = std::filesystem::path(path).filename().string();
    EXPECT_NE(dynamic.find("Library soname: [" + file + "]"), std::string::npos) << path;
  }
}

TEST(PluginLibraries, DependOnNoOtherPlugin) {
  const auto names = test::builtPlugins();
  for (const auto& path : libraries()) {
    const auto dynamic = run("readelf -d '" + path + "'");
    for (const auto& name : names) {
      EXPECT_EQ(dynamic.find("Shared library: [lib" + name + ".so]"), std::string::npos)
          << path << " needs lib" << name;
    }
  }
}

}  // namespace
}  // namespace ttsremote
