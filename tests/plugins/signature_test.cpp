// The exported `execute` of each of the twelve takes exactly the arguments of the host's table,
// by name and type, as the library's own debug information describes it. A host calls through a
// C symbol, which carries no types: a `charr` built as a wider integer would go unnoticed by
// every call a test can make.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "support/plugin.h"

namespace ttsremote {
namespace {

// One entry of the debug information: its tag, its depth, and its attributes as text.
struct Entry {
  int depth = 0;
  std::string tag;
  std::map<std::string, std::string> attributes;
  std::vector<std::uint64_t> children;
};

struct DebugInfo {
  std::map<std::uint64_t, Entry> entries;
  std::vector<std::uint64_t> order;
};

// "<12a>" -> 0x12a.
std::optional<std::uint64_t> hexBetween(const std::string& line, std::size_t open) {
  const auto close = line.find('>', open);
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  try {
    return std::stoull(line.substr(open + 1, close - open - 1), nullptr, 16);
  } catch (...) {
    return std::nullopt;
  }
}

// The output of `readelf --debug-dump=info`, read into entries by offset. Entry lines read
// " <1><2a>: Abbrev Number: 11 (DW_TAG_base_type)", attribute lines
// "    <2b>   DW_AT_byte_size   : 1".
std::optional<DebugInfo> readDebugInfo(const std::string& path) {
  const auto command = "readelf --debug-dump=info '" + path + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  DebugInfo info;
  std::vector<std::uint64_t> parents;  // by depth
  Entry* current = nullptr;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const auto tag = line.find("(DW_TAG_");
    if (line.find("Abbrev Number: ") != std::string::npos) {
      current = nullptr;
      const auto depth = hexBetween(line, line.find('<'));
      const auto offset = hexBetween(line, line.find('<', line.find('>')));
      if (tag == std::string::npos || !depth || !offset) continue;  // the end of a child list
      const auto d = static_cast<std::size_t>(*depth);
      current = &info.entries[*offset];
      current->depth = static_cast<int>(d);
      current->tag = line.substr(tag + 1, line.find(')', tag) - tag - 1);
      info.order.push_back(*offset);
      parents.resize(d + 1);
      parents[d] = *offset;
      if (d > 0) info.entries[parents[d - 1]].children.push_back(*offset);
      continue;
    }
    const auto name = line.find("DW_AT_");
    const auto colon = line.find(": ", name);
    if (current == nullptr || name == std::string::npos || colon == std::string::npos) continue;
    auto key = line.substr(name, colon - name);
    key.erase(key.find_last_not_of(' ') + 1);
    current->attributes[key] = line.substr(colon + 2);
  }
  if (info.entries.empty()) return std::nullopt;
  return info;
}

// "(indirect string, offset: 0x2129): execute" or "mod" -> the text itself.
std::string text(const std::string& value) {
  const auto at = value.rfind("): ");
  return at == std::string::npos ? value : value.substr(at + 3);
}

// "<0x18e>" -> 0x18e.
std::optional<std::uint64_t> reference(const std::string& value) {
  return hexBetween(value, value.find("<0x"));
}

// A type as "int64" or "uint16": typedefs and qualifiers followed down to the base type.
std::string typeName(const DebugInfo& info, const std::string& typeAttribute) {
  auto offset = reference(typeAttribute);
  for (int hops = 0; offset && hops < 16; ++hops) {
    const auto found = info.entries.find(*offset);
    if (found == info.entries.end()) break;
    const auto& entry = found->second;
    if (entry.tag == "DW_TAG_base_type") {
      const auto size = std::stoi(entry.attributes.at("DW_AT_byte_size"));
      const auto& encoding = entry.attributes.at("DW_AT_encoding");
      const bool isSigned = encoding.find("(signed)") != std::string::npos;
      const bool isUnsigned = encoding.find("(unsigned)") != std::string::npos;
      if (!isSigned && !isUnsigned) return text(entry.attributes.at("DW_AT_name"));
      return std::string(isSigned ? "int" : "uint") + std::to_string(size * 8);
    }
    const auto next = entry.attributes.find("DW_AT_type");
    if (next == entry.attributes.end()) break;
    offset = reference(next->second);
  }
  return "?";
}

// The C function `execute` at file level: "int64 execute(int64 mod, uint16 charr)".
std::optional<std::string> exportedSignature(const DebugInfo& info) {
  for (const auto offset : info.order) {
    const auto& entry = info.entries.at(offset);
    if (entry.depth != 1 || entry.tag != "DW_TAG_subprogram") continue;
    const auto name = entry.attributes.find("DW_AT_name");
    if (name == entry.attributes.end() || text(name->second) != "execute") continue;
    if (entry.attributes.contains("DW_AT_linkage_name")) continue;  // a module's own execute
    const auto result = entry.attributes.find("DW_AT_type");
    std::string signature =
        (result == entry.attributes.end() ? "void" : typeName(info, result->second)) + " execute(";
    bool first = true;
    for (const auto child : entry.children) {
      const auto& parameter = info.entries.at(child);
      if (parameter.tag != "DW_TAG_formal_parameter") continue;
      if (!first) signature += ", ";
      first = false;
      signature += typeName(info, parameter.attributes.at("DW_AT_type")) + " " +
                   text(parameter.attributes.at("DW_AT_name"));
    }
    return signature + ")";
  }
  return std::nullopt;
}

struct SignatureCase {
  const char* plugin;
  const char* signature;
};
void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.plugin; }

class ExportedExecute : public testing::TestWithParam<SignatureCase> {};

TEST_P(ExportedExecute, TakesTheHostsArgumentTypes) {
  // Both flavours come from the one source file; the desktop one exists where a backend is built.
  const auto name = std::string("/lib") + GetParam().plugin + ".so";
  const auto sim = std::string(TTSREMOTE_SIM_DIR) + name;
  const auto desktop = std::string(TTSREMOTE_DESKTOP_DIR) + name;
  ASSERT_TRUE(std::filesystem::exists(sim)) << sim;
  for (const auto& path : {sim, desktop}) {
    if (!std::filesystem::exists(path)) continue;
    const auto info = readDebugInfo(path);
    if (!info) GTEST_SKIP() << path << " carries no debug information";
    EXPECT_EQ(exportedSignature(*info), GetParam().signature) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, ExportedExecute,
    testing::Values(
        SignatureCase{"Nettlin", "int64 execute(int64 playType)"},
        SignatureCase{"Pastoval", "int64 execute()"},
        SignatureCase{"Dravossi", "int64 execute(int64 moveX, int64 moveY)"},
        SignatureCase{"Esquavel", "int64 execute(int64 moveX, int64 moveY)"},
        SignatureCase{"Fandrel", "int64 execute(int64 moveX, int64 moveY)"},
        SignatureCase{"Gorvath", "int64 execute(int64 moveX, int64 moveY)"},
        SignatureCase{"Halvenor",
                      "int64 execute(int64 saveX, int64 saveY1, int64 saveY2, int64 mode)"},
        SignatureCase{"Istrel",
                      "int64 execute(int64 saveX, int64 saveY1, int64 saveY2, int64 mode)"},
        SignatureCase{"Jorvane", "int64 execute(int64 saveX, int64 saveY1, int64 saveY2)"},
        SignatureCase{"Kellimar", "int64 execute(int64 saveX, int64 saveY1, int64 saveY2)"},
        SignatureCase{"Lunsett", "int64 execute(int64 mod, uint16 charr)"},
        SignatureCase{"Morvish", "int64 execute(int64 mod, uint16 charr)"}),
    [](const auto& info) { return std::string(info.param.plugin); });

}  // namespace
}  // namespace ttsremote
