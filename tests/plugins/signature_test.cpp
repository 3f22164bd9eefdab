// The exported `execute` of every plug-in in the host's catalogue, in every flavour, takes exactly
// the arguments its descriptor gives, by name and type, as the library's own debug information
// describes it. The host calls through a C symbol, which carries no types: a `charr` built as a
// wider integer, or a text taken as something else, would go unnoticed by every call a test can
// make.

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plugins.h"

namespace ttsremote {
namespace {

// One entry of the debug information: its tag, its depth, and its attributes as text.
struct Entry {
  std::size_t depth = 0;
  std::string tag;
  std::map<std::string, std::string, std::less<>> attributes;
  std::vector<std::uint64_t> children;
};

struct DebugInfo {
  std::unordered_map<std::uint64_t, Entry> entries;
  std::vector<std::uint64_t> order;
};

// The head of an entry: " <1><2a>: Abbrev Number: 11 (DW_TAG_base_type)", depth in decimal and
// offset in hex; " <2><5f>: Abbrev Number: 0" ends a list of children and has no tag. Only a line
// that begins with the two numbers is one: an attribute's value can name an entry the same way
// ("<2ea>   DW_AT_import   : <0x183> [Abbrev Number: 12 (DW_TAG_typedef)]").
struct EntryHead {
  std::size_t depth = 0;
  std::uint64_t offset = 0;
  std::optional<std::string> tag;
};

std::optional<EntryHead> entryHead(std::string_view line) {
  constexpr std::string_view kAbbrev = ">: Abbrev Number: ";
  const auto start = line.find_first_not_of(' ');
  if (start == std::string_view::npos || line[start] != '<') return std::nullopt;
  const char* const end = line.data() + line.size();
  EntryHead head;
  const auto depth = std::from_chars(line.data() + start + 1, end, head.depth);
  if (depth.ec != std::errc{} || end - depth.ptr < 2 || depth.ptr[0] != '>' ||
      depth.ptr[1] != '<') {
    return std::nullopt;
  }
  const auto offset = std::from_chars(depth.ptr + 2, end, head.offset, 16);
  const std::string_view rest(offset.ptr, static_cast<std::size_t>(end - offset.ptr));
  if (offset.ec != std::errc{} || !rest.starts_with(kAbbrev)) return std::nullopt;
  const auto tag = rest.find("(DW_TAG_");
  if (tag != std::string_view::npos) {
    head.tag = std::string(rest.substr(tag + 1, rest.find(')', tag) - tag - 1));
  }
  return head;
}

// "(indirect string, offset: 0x2129): execute" or "mod" -> the text itself.
std::string text(const std::string& value) {
  const auto at = value.rfind("): ");
  return at == std::string::npos ? value : value.substr(at + 3);
}

// "<0x18e>" -> 0x18e.
std::optional<std::uint64_t> reference(const std::string& value) {
  const auto open = value.find("<0x");
  if (open == std::string::npos) return std::nullopt;
  std::uint64_t offset = 0;
  const auto [end, error] =
      std::from_chars(value.data() + open + 3, value.data() + value.size(), offset, 16);
  if (error != std::errc{} || end == value.data() + value.size() || *end != '>') {
    return std::nullopt;
  }
  return offset;
}

// A type as "int64", "uint16" or "const char*": typedefs followed down to the base type,
// qualifiers and pointers kept. Whatever else is met reads "?" and its tag.
std::string typeName(const DebugInfo& info, const std::string& typeAttribute, int hops = 0) {
  constexpr int kMaxHops = 16;
  const auto offset = reference(typeAttribute);
  const auto found = offset ? info.entries.find(*offset) : info.entries.end();
  if (found == info.entries.end() || hops > kMaxHops) return "?";
  const auto& entry = found->second;
  const auto inner = [&] {
    const auto next = entry.attributes.find("DW_AT_type");
    return next == entry.attributes.end() ? std::string("void")
                                          : typeName(info, next->second, hops + 1);
  };
  if (entry.tag == "DW_TAG_base_type") {
    const auto size = std::stoi(entry.attributes.at("DW_AT_byte_size"));
    const auto& encoding = entry.attributes.at("DW_AT_encoding");
    const bool isSigned = encoding.find("(signed)") != std::string::npos;
    const bool isUnsigned = encoding.find("(unsigned)") != std::string::npos;
    if (!isSigned && !isUnsigned) return text(entry.attributes.at("DW_AT_name"));  // "char"
    return std::string(isSigned ? "int" : "uint") + std::to_string(size * 8);
  }
  if (entry.tag == "DW_TAG_typedef") return inner();
  if (entry.tag == "DW_TAG_pointer_type") return inner() + "*";
  if (entry.tag == "DW_TAG_const_type") {
    const auto type = inner();
    return type.ends_with('*') ? type + " const" : "const " + type;
  }
  return "?" + entry.tag;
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

// What readelf made of a library's debug information.
struct Reading {
  bool hasDebugInfo = false;  // the library has a .debug_info section
  std::size_t entries = 0;    // read, in the units up to the one that defines `execute`
  std::optional<std::string> signature;
};

// Reads `readelf --debug-dump=info` unit by unit, each unit's entries by offset and children
// under their parents, and stops after the first unit that defines the exported `execute` (the
// plug-in's own source, first on the link line). A type that lies outside that unit reads "?".
// Attribute lines read "    <2b>   DW_AT_byte_size   : 1". nullopt when readelf failed.
std::optional<Reading> readSignature(const std::string& path) {
  const auto command = "readelf --debug-dump=info '" + path + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  Reading reading;
  DebugInfo info;
  std::vector<std::uint64_t> parents;  // by depth, down to the current entry's
  Entry* current = nullptr;
  const auto unitRead = [&] {
    reading.entries += info.entries.size();
    if (!info.entries.empty()) reading.signature = exportedSignature(info);
    info = {};
    parents.clear();
    current = nullptr;
    return reading.signature.has_value();
  };
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
    std::string_view line(buffer);
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.starts_with("Contents of the .debug_info section")) reading.hasDebugInfo = true;
    if (line.starts_with("  Compilation Unit @ offset") && unitRead()) break;
    if (const auto head = entryHead(line)) {
      current = nullptr;
      if (!head->tag) continue;
      current = &info.entries[head->offset];
      current->depth = head->depth;
      current->tag = *head->tag;
      info.order.push_back(head->offset);
      parents.resize(head->depth + 1);
      parents[head->depth] = head->offset;
      if (head->depth > 0) {
        info.entries[parents[head->depth - 1]].children.push_back(head->offset);
      }
      continue;
    }
    const auto name = line.find("DW_AT_");
    if (current == nullptr || name == std::string_view::npos) continue;
    const auto colon = line.find(": ", name);
    if (colon == std::string_view::npos) continue;
    auto key = line.substr(name, colon - name);
    key.remove_suffix(key.size() - (key.find_last_not_of(' ') + 1));
    current->attributes[std::string(key)] = std::string(line.substr(colon + 2));
  }
  if (!reading.signature) unitRead();
  // Closed early, readelf ends on a broken pipe; only a full read needs it to have succeeded.
  const int status = pclose(pipe.release());
  if (!reading.signature && status != 0) return std::nullopt;
  return reading;
}

// What the host passes for each type of argument.
std::string cType(host::ArgumentType type) {
  switch (type) {
    case host::ArgumentType::integer: return "int64";
    case host::ArgumentType::keyCode: return "uint16";
    case host::ArgumentType::text: return "const char*";
  }
  return "?";
}

// The signature the host's catalogue gives a plug-in: "int64 execute(int64 mod, uint16 charr)".
std::string tableSignature(const host::PluginInfo& plugin) {
  std::string signature = "int64 execute(";
  for (const auto& parameter : plugin.parameters) {
    if (&parameter != &plugin.parameters.front()) signature += ", ";
    signature += cType(parameter.type) + " " + std::string(parameter.name);
  }
  return signature + ")";
}

// Every flavour the build makes, as "sim=DIR,desktop=DIR".
std::vector<std::pair<std::string, std::string>> flavours() {
  std::vector<std::pair<std::string, std::string>> result;
  std::stringstream list(TTSREMOTE_FLAVOUR_DIRS);
  for (std::string item; std::getline(list, item, ',');) {
    const auto equals = item.find('=');
    if (equals == std::string::npos) continue;
    result.emplace_back(item.substr(0, equals), item.substr(equals + 1));
  }
  return result;
}

struct SignatureCase {
  const host::PluginInfo* plugin;
  std::string flavour;
  std::string directory;
};
void PrintTo(const SignatureCase& c, std::ostream* os) {
  *os << c.plugin->module << " " << c.flavour;
}

std::vector<SignatureCase> signatureCases() {
  std::vector<SignatureCase> cases;
  for (const auto& plugin : host::plugins()) {
    for (const auto& [flavour, directory] : flavours()) {
      cases.push_back({&plugin, flavour, directory});
    }
  }
  return cases;
}

class ExportedExecute : public testing::TestWithParam<SignatureCase> {};

TEST_P(ExportedExecute, TakesTheArgumentsOfTheHostsTable) {
  const auto& c = GetParam();
  const auto path = c.directory + "/lib" + std::string(c.plugin->module) + ".so";
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  const auto reading = readSignature(path);
  ASSERT_TRUE(reading) << "readelf failed on " << path;
  if (!reading->hasDebugInfo) GTEST_SKIP() << path << " carries no debug information";
  ASSERT_NE(reading->entries, 0u) << "no entries read from " << path;
  EXPECT_EQ(reading->signature, tableSignature(*c.plugin)) << path;
}

INSTANTIATE_TEST_SUITE_P(Plugins, ExportedExecute, testing::ValuesIn(signatureCases()),
                         [](const auto& info) {
                           std::string name = std::string(info.param.plugin->module) + "_" +
                                              info.param.flavour;
                           for (auto& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace ttsremote
