#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "check.h"
#include "macho.h"
#include "sha256.h"

namespace macho_check {
namespace {

constexpr const char* kFixtures = MACHO_CHECK_FIXTURES;
constexpr const char* kChecker = MACHO_CHECK_BINARY;
constexpr const char* kFixtureName = "libFixture.dylib";
constexpr const char* kCoreGraphics = "/System/Library/Frameworks/CoreGraphics.framework/Versions/A/CoreGraphics";
constexpr std::uint32_t kMinimum13 = 13 << 16;
constexpr std::uint32_t kMinimum14 = 14 << 16;
constexpr std::size_t kCpuTypeOffset = 4;
constexpr std::size_t kFileTypeOffset = 12;
constexpr std::uint8_t kCpuTypeX86_64 = 0x07;
constexpr std::uint8_t kFileTypeBundle = 8;
constexpr std::size_t kHeaderOnly = 16;
constexpr std::size_t kCodePage = 4096;

std::string hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text;
}

Sha256Digest sha256Of(const std::string& text) {
  return sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(MachoCheckSha256, PublishedVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the last block, which takes a second one.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(sha256Of(c.message)), c.digest) << c.message.size() << " bytes";
  }
}

std::vector<std::uint8_t> readFixture(const std::string& variant) {
  const std::string path = std::string(kFixtures) + "/" + variant + "/" + kFixtureName;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool fixturesBuilt() { return std::string(kFixtures).size() != 0; }

#define REQUIRE_FIXTURES()                                                                  \
  do {                                                                                      \
    if (!fixturesBuilt()) {                                                                 \
      if (std::getenv("CI") != nullptr) FAIL() << "clang-14 and ld64.lld-14 are needed in CI"; \
      GTEST_SKIP() << "clang-14 or ld64.lld-14 not installed";                              \
    }                                                                                       \
  } while (false)

std::set<std::string> failedChecks(const std::vector<Finding>& findings) {
  std::set<std::string> names;
  for (const Finding& finding : findings) names.insert(finding.check);
  return names;
}

std::string describe(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& finding : findings) text += "\n  " + finding.check + ": " + finding.message;
  return text;
}

// The first byte of the __text section: code that the signature's first pages hash.
std::size_t codeByte(const std::vector<std::uint8_t>& file) {
  const std::string name = "__text";
  for (std::size_t at = 32; at + 80 < file.size(); ++at) {
    if (std::equal(name.begin(), name.end(), file.begin() + at) && file[at + name.size()] == 0) {
      std::uint32_t offset = 0;
      for (int i = 0; i < 4; ++i) offset |= std::uint32_t{file[at + 48 + i]} << (8 * i);
      return offset;
    }
  }
  ADD_FAILURE() << "no __text section";
  return 0;
}

TEST(MachoCheck, FindsWhatIsWrongWithEachFixture) {
  REQUIRE_FIXTURES();
  using Mutation = std::function<void(std::vector<std::uint8_t>&)>;
  struct Case {
    const char* what;
    const char* variant;
    std::uint32_t minimum;
    Mutation mutate;
    std::set<std::string> failed;
  };
  const std::vector<Case> cases = {
      {"the right dylib", "good", kMinimum13, nullptr, {}},
      {"a flipped byte in a hashed page", "good", kMinimum13,
       [](auto& file) { file[codeByte(file)] ^= 0x01; }, {kCheckSignature}},
      {"another minimum expected", "good", kMinimum14, nullptr, {kCheckBuildVersion}},
      {"an install name with a folder", "wrong-install-name", kMinimum13, nullptr, {kCheckInstallName}},
      {"an older minimum", "old-minimum", kMinimum13, nullptr, {kCheckBuildVersion}},
      {"a second export", "extra-export", kMinimum13, nullptr, {kCheckExports}},
      {"a library outside the system", "foreign-library", kMinimum13, nullptr, {kCheckLibraries}},
      {"a symbol looked up in every library", "flat-lookup", kMinimum13, nullptr, {kCheckBinds}},
      {"no signature", "unsigned", kMinimum13, nullptr, {kCheckSignature}},
      // The header lies in the first hashed page: changing it breaks the signature too.
      {"another CPU", "good", kMinimum13, [](auto& file) { file[kCpuTypeOffset] = kCpuTypeX86_64; },
       {kCheckArchitecture, kCheckSignature}},
      {"a bundle, not a dylib", "good", kMinimum13, [](auto& file) { file[kFileTypeOffset] = kFileTypeBundle; },
       {kCheckFileType, kCheckSignature}},
      {"only the start of a header", "good", kMinimum13, [](auto& file) { file.resize(kHeaderOnly); },
       {kCheckFormat}},
      {"the first half of the file", "good", kMinimum13, [](auto& file) { file.resize(file.size() / 2); },
       {kCheckExports, kCheckBinds, kCheckSignature}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> file = readFixture(c.variant);
    if (c.mutate) c.mutate(file);
    const std::vector<Finding> findings = check(file, {kFixtureName, c.minimum});
    EXPECT_EQ(failedChecks(findings), c.failed) << c.what << describe(findings);
  }
}

TEST(MachoCheck, SaysWhichPageAndWhichSymbol) {
  REQUIRE_FIXTURES();
  std::vector<std::uint8_t> flipped = readFixture("good");
  const std::size_t at = codeByte(flipped);
  flipped[at] ^= 0x80;
  const std::vector<Finding> findings = check(flipped, {kFixtureName, kMinimum13});
  ASSERT_EQ(findings.size(), 1u) << describe(findings);
  EXPECT_EQ(findings.front().message.rfind("the hash of page " + std::to_string(at / kCodePage) + " of ", 0), 0u)
      << describe(findings);

  const std::vector<Finding> flat = check(readFixture("flat-lookup"), {kFixtureName, kMinimum13});
  ASSERT_FALSE(flat.empty());
  EXPECT_NE(flat.front().message.find("_definedNowhere"), std::string::npos) << describe(flat);
  EXPECT_NE(flat.front().message.find("(flat lookup)"), std::string::npos) << describe(flat);

  const std::vector<Finding> extra = check(readFixture("extra-export"), {kFixtureName, kMinimum13});
  EXPECT_EQ(describe(extra), describe({{kCheckExports, "the export trie has _execute, _extra"},
                                       {kCheckExports, "the symbol table defines _execute, _extra"}}));
}

TEST(MachoCheck, ReadsImportsWithTheirLibraries) {
  REQUIRE_FIXTURES();
  const Parsed parsed = parse(readFixture("good"));
  ASSERT_TRUE(parsed.image) << parsed.error;
  std::set<std::pair<std::string, std::string>> imports;
  for (const Import& import : parsed.image->imports) {
    imports.emplace(import.symbol, ordinalTarget(*parsed.image, import.ordinal));
  }
  const std::set<std::pair<std::string, std::string>> expected = {
      {"_CGDisplayMoveCursorToPoint", kCoreGraphics},
      {"_CGEventPost", kCoreGraphics},
      {"dyld_stub_binder", "/usr/lib/libSystem.B.dylib"},
  };
  EXPECT_EQ(imports, expected);
}

// The section a linked address lies in, as "segment,section", or "" when none holds it.
std::string sectionAt(const Image& image, std::uint64_t address) {
  for (const Segment& segment : image.segments) {
    for (const Section& section : segment.sections) {
      if (address >= section.address && address - section.address < section.size) return segment.name + "," + section.name;
    }
  }
  return "";
}

// What a loader needs: the export's address in the code, each bind's pointer in the table it
// belongs to (lazy ones in __la_symbol_ptr, the others in __got), and rebases in writable data.
TEST(MachoCheck, ReadsWhereTheExportLiesAndWhereEachFixupWrites) {
  REQUIRE_FIXTURES();
  const Parsed parsed = parse(readFixture("good"));
  ASSERT_TRUE(parsed.image) << parsed.error;
  const Image& image = *parsed.image;
  EXPECT_EQ(image.rebasesError, "");
  EXPECT_TRUE(image.hasDyldInfo);
  EXPECT_FALSE(image.hasChainedFixups);
  ASSERT_EQ(image.trieExportEntries.size(), 1u);
  EXPECT_EQ(sectionAt(image, image.trieExportEntries[0].address), "__TEXT,__text");
  std::set<std::pair<std::string, std::string>> binds;
  for (const Import& import : image.imports) {
    if (import.address) binds.emplace(import.symbol, sectionAt(image, *import.address));
  }
  const std::set<std::pair<std::string, std::string>> expected = {
      {"_CGDisplayMoveCursorToPoint", "__DATA,__la_symbol_ptr"},
      {"_CGEventPost", "__DATA,__la_symbol_ptr"},
      {"dyld_stub_binder", "__DATA_CONST,__got"},
  };
  EXPECT_EQ(binds, expected);
  for (const std::uint64_t rebase : image.rebases) {
    EXPECT_EQ(sectionAt(image, rebase).rfind("__DATA", 0), 0u) << rebase;
  }
}

struct CommandRun {
  int status = -1;
  std::string output;
};

CommandRun runChecker(const std::string& arguments) {
  CommandRun run;
  FILE* pipe = popen((std::string(kChecker) + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, count);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(MachoCheckCommand, PrintsEveryDylibThenTheSummary) {
  REQUIRE_FIXTURES();
  const std::string fixtures = kFixtures;
  const std::string good = fixtures + "/good/" + kFixtureName;
  const std::string unsigned_ = fixtures + "/unsigned/" + kFixtureName;
  struct Case {
    std::string arguments;
    int status;
    std::string output;
  };
  const std::vector<Case> cases = {
      {good, 0, "ok   libFixture.dylib\n1 passed, 0 failed\n"},
      {good + " " + unsigned_, 1,
       "ok   libFixture.dylib\nFAIL libFixture.dylib: signature: no LC_CODE_SIGNATURE\n1 passed, 1 failed\n"},
      {"--minimum-of libFixture=14.0 " + good, 1,
       "FAIL libFixture.dylib: build version: minimum 13.0.0, not 14.0.0\n0 passed, 1 failed\n"},
      {fixtures + "/missing/" + kFixtureName, 1,
       "FAIL libFixture.dylib: " + fixtures + "/missing/" + kFixtureName + " cannot be read\n0 passed, 1 failed\n"},
      {"--imports " + good, 0,
       std::string("_CGDisplayMoveCursorToPoint ") + kCoreGraphics + "\n_CGEventPost " + kCoreGraphics +
           "\ndyld_stub_binder /usr/lib/libSystem.B.dylib\n"},
  };
  for (const Case& c : cases) {
    const CommandRun run = runChecker(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(run.output, c.output) << c.arguments;
  }
}

TEST(MachoCheckCommand, RefusesWhatItCannotUse) {
  const std::vector<std::string> cases = {"", "--minimum", "--minimum 13.x lib.dylib", "--frobnicate lib.dylib",
                                          "--minimum-of libOther=14.0 libFixture.dylib"};
  for (const std::string& arguments : cases) {
    const CommandRun run = runChecker(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_NE(run.output.find("usage: macho-check"), std::string::npos) << arguments << "\n" << run.output;
  }
}

TEST(MachoCheckVersions, ReadAndPrinted) {
  EXPECT_EQ(parseVersion("13"), std::optional<std::uint32_t>(0x0d0000));
  EXPECT_EQ(parseVersion("14.0"), std::optional<std::uint32_t>(0x0e0000));
  EXPECT_EQ(parseVersion("10.15.7"), std::optional<std::uint32_t>(0x0a0f07));
  for (const char* bad : {"", "14.", ".1", "14.0.0.0", "14.256", "x", "14.0 "}) {
    EXPECT_EQ(parseVersion(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(versionText(0x0e0100), "14.1.0");
}

}  // namespace
}  // namespace macho_check
