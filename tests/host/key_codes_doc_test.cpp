// docs/key-codes.md holds the table of the key codes that libLunsett and libMorvish take as
// `charr`, made from the one table the backends use (key_codes.h): the two cannot drift apart.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "key_codes.h"

namespace ttsremote::test {
namespace {

constexpr const char* kBegin = "<!-- the table, made from core/platform/key_codes.h -->\n";
constexpr const char* kEnd = "<!-- end of the table -->\n";

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string expectedTable() {
  std::string table =
      "| `charr` | decimal | key (US ANSI layout) | X11 keysym | Windows virtual key |\n"
      "|---|---|---|---|---|\n";
  for (const auto& key : platform::kKeyCodes) {
    const unsigned vk = key.virtualKey & ~platform::kExtended;
    table += "| " + hex(key.code, 2) + " | " + std::to_string(key.code) + " | " + key.name +
             " | " + (key.keysym == 0 ? std::string("none") : hex(key.keysym, 4)) + " | " +
             (key.virtualKey == 0 ? std::string("none")
                                  : hex(vk, 2) + ((key.virtualKey & platform::kExtended) != 0
                                                      ? " (extended)"
                                                      : "")) +
             " |\n";
  }
  return table;
}

TEST(KeyCodesDoc, HoldsTheBackendsTable) {
  const std::filesystem::path doc = std::filesystem::path(TTSREMOTE_SOURCE_DIR) / "docs" / "key-codes.md";
  std::ifstream file(doc);
  ASSERT_TRUE(file) << doc;
  std::stringstream text;
  text << file.rdbuf();
  const std::string content = text.str();
  const auto begin = content.find(kBegin);
  const auto end = content.find(kEnd);
  ASSERT_NE(begin, std::string::npos) << "no \"" << kBegin << "\" in " << doc;
  ASSERT_NE(end, std::string::npos) << "no \"" << kEnd << "\" in " << doc;
  const auto start = begin + std::string(kBegin).size();
  const std::string table = content.substr(start, end - start);
  const std::string expected = expectedTable();
  if (table != expected) {
    // What the table should hold, to put in the file.
    const auto written = std::filesystem::temp_directory_path() / "key-codes-table.md";
    std::ofstream(written) << expected;
    FAIL() << doc << " differs from key_codes.h; the table it should hold is in " << written;
  }
}

}  // namespace
}  // namespace ttsremote::test
