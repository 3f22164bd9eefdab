/*
 * Tests the PE reader in-process and the pe-check program from outside, on DLLs and executables
 * built beforehand. Reader tests load a fixture with bytesOf and pass it to readImage. The others
 * build a command line, run it through check, and compare the exit status and a piece of the
 * output. Tests that need fixtures start with REQUIRE_FIXTURES, which ends them early when there
 * are none.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pe.h"

namespace pe_check {
namespace {

constexpr const char* kFixtures = PE_CHECK_FIXTURES;
constexpr const char* kChecker = PE_CHECK_BINARY;
constexpr std::size_t kPeOffsetField = 0x3C;
constexpr std::uint16_t kMachineI386 = 0x14C;

bool fixturesBuilt() { return std::string(kFixtures).size() != 0; }

// A macro, because FAIL and GTEST_SKIP return from the function they stand in; inside a helper
// they would end the helper and let the test run on. With CI set, missing fixtures are a failure,
// so a run there cannot pass by skipping.
#define REQUIRE_FIXTURES()                                                                   \
  do {                                                                                       \
    if (!fixturesBuilt()) {                                                                  \
      if (std::getenv("CI") != nullptr) FAIL() << "mingw-w64 is needed in CI";               \
      GTEST_SKIP() << "x86_64-w64-mingw32-gcc-posix is not installed";                       \
    }                                                                                        \
  } while (false)

std::string fixture(const std::string& variant, const std::string& file = "libFixture.dll") {
  return std::string(kFixtures) + "/" + variant + "/" + file;
}

// The expectation does not stop the test: an unreadable file is reported and gives an empty
// vector, which readImage then rejects.
std::vector<std::uint8_t> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Run {
  int status = -1;
  std::string output;
};

// The arguments reach a shell unquoted, so it splits them at spaces. Errors are merged into the
// output, which lets one search cover both streams. The status stays -1 when the checker cannot be
// started or is ended by a signal, and no case expects that value.
Run check(const std::string& arguments) {
  Run run;
  FILE* pipe = popen((std::string(kChecker) + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  // Reads to the end before pclose, so that the checker is not cut off while it still has output
  // to write.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(PeCheckReader, ReadsWhatTheLinkerWrote) {
  REQUIRE_FIXTURES();
  const auto image = readImage(bytesOf(fixture("good")));
  EXPECT_EQ(image.machine, kMachineAmd64);
  EXPECT_TRUE(image.pe32Plus);
  EXPECT_TRUE(image.dll);
  ASSERT_EQ(image.exports.size(), 1u);
  EXPECT_EQ(image.exports[0].name, "execute");
  EXPECT_FALSE(image.exports[0].forwarded);
  // The reader keeps the linker's spelling, so the case matters here; folding it is left to the
  // checker.
  EXPECT_NE(std::find(image.imports.begin(), image.imports.end(), "KERNEL32.dll"), image.imports.end());

  const auto foreign = readImage(bytesOf(fixture("foreign-dll")));
  EXPECT_NE(std::find(foreign.imports.begin(), foreign.imports.end(), "foreign.dll"),
            foreign.imports.end());
  const auto own = readImage(bytesOf(fixture("own-tls-callback")));
  // Compared with the good DLL's count instead of a fixed number, because the runtime adds
  // callbacks of its own to both.
  EXPECT_EQ(own.tlsCallbacks, image.tlsCallbacks + 1);
  EXPECT_FALSE(readImage(bytesOf(fixture("program", "libFixture.exe"))).dll);
}

// A file cut short, or one whose headers point outside it, is malformed, never a crash.
TEST(PeCheckReader, DamagedFilesAreMalformed) {
  REQUIRE_FIXTURES();
  const auto good = bytesOf(fixture("good"));
  // The sizes stop the reader at different points: 0 fails on the first read, 2 holds just the MZ
  // mark, and 64 ends right after the four-byte field at 0x3C that locates the PE header.
  for (const std::size_t size : {std::size_t{0}, std::size_t{2}, std::size_t{64}, std::size_t{300},
                                 std::size_t{1024}}) {
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(size));
    EXPECT_THROW(readImage(cut), Malformed) << size << " bytes";
  }
  auto pointing = good;
  // The field is little-endian, so its last byte is the highest and the offset becomes at least
  // 0x7F000000.
  pointing[kPeOffsetField + 3] = 0x7F;  // the PE header far beyond the end
  EXPECT_THROW(readImage(pointing), Malformed);
}

struct CheckCase {
  // Becomes part of the test's name, where googletest takes letters, digits and underscores; hence
  // extra_export beside the directory extra-export.
  const char* name;
  const char* variant;
  const char* file;
  // Passes the good DLL as the reference, so its number of TLS callbacks is what the tested file
  // may have.
  bool withRuntime;
  const char* expected;  // in the checker's output
  int status;
};

class PeCheckFixture : public testing::TestWithParam<CheckCase> {};

TEST_P(PeCheckFixture, ReportsEachFault) {
  REQUIRE_FIXTURES();
  const auto& c = GetParam();
  const auto run = check((c.withRuntime ? "--runtime " + fixture("good") + " " : std::string()) +
                         fixture(c.variant, c.file));
  EXPECT_EQ(run.status, c.status) << run.output;
  // A file can have several FAIL lines, so the expected text is searched for, not compared with
  // the whole output.
  EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeCheckFixture,
    testing::Values(
        CheckCase{"good", "good", "libFixture.dll", true, "ok   libFixture.dll", 0},
        CheckCase{"extra_export", "extra-export", "libFixture.dll", true,
                  "exports more than execute: extra", 1},
        CheckCase{"foreign_dll", "foreign-dll", "libFixture.dll", true,
                  "imports foreign.dll, which is not Windows' own", 1},
        CheckCase{"own_tls_callback", "own-tls-callback", "libFixture.dll", true,
                  "TLS callbacks", 1},
        // Without the runtime's reference, the runtime's own callbacks count against a DLL.
        CheckCase{"runtime_callbacks_without_reference", "good", "libFixture.dll", false,
                  "TLS callbacks, the runtime 0", 1},
        CheckCase{"program", "program", "libFixture.exe", true, "not a DLL", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// There is no runtime flag here, since the checker rejects --runtime as an unknown option once
// --program is given.
struct ProgramCase {
  const char* name;
  const char* variant;
  const char* file;
  const char* expected;  // in the checker's output
  int status;
};

class PeCheckProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(PeCheckProgram, ReportsEachFault) {
  REQUIRE_FIXTURES();
  const auto& c = GetParam();
  const auto run = check("--program " + fixture(c.variant, c.file));
  EXPECT_EQ(run.status, c.status) << run.output;
  EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
}

// The program fixture fails here for exporting execute, so the passing case needs plain-program.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeCheckProgram,
    testing::Values(
        ProgramCase{"good", "plain-program", "libFixture.exe", "ok   libFixture.exe", 0},
        ProgramCase{"foreign_dll", "foreign-program", "libFixture.exe",
                    "imports foreign.dll, which is not Windows' own", 1},
        ProgramCase{"exports", "program", "libFixture.exe", "exports execute", 1},
        ProgramCase{"dll", "good", "libFixture.dll", "a DLL, not a program", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeCheck, AnotherMachineIsReported) {
  REQUIRE_FIXTURES();
  auto bytes = bytesOf(fixture("good"));
  // Takes the low two bytes of the header offset, which is enough while it is below 65536. The
  // machine field follows the four-byte signature, low byte first: 4C, then 01.
  const std::size_t pe = bytes[kPeOffsetField] | bytes[kPeOffsetField + 1] << 8;
  bytes[pe + 4] = kMachineI386 & 0xFF;
  bytes[pe + 5] = kMachineI386 >> 8;
  const std::string path = testing::TempDir() + "pe-check-i386.dll";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the checker opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  const auto run = check("--runtime " + fixture("good") + " " + path);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("not x86-64 (machine 0x014C)"), std::string::npos) << run.output;
  std::remove(path.c_str());
}

TEST(PeCheck, DescribesADll) {
  REQUIRE_FIXTURES();
  const auto run = check("--describe " + fixture("foreign-dll"));
  // Describing passes no judgement: this DLL fails the normal check for its foreign import, yet
  // the status is 0.
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("machine 0x8664 PE32+ DLL\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("export execute\n"), std::string::npos);
  EXPECT_NE(run.output.find("import foreign.dll\n"), std::string::npos);
}

// Needs no fixtures, so it runs without mingw-w64 too. An unreadable plug-in counts as a failed
// file with status 1; an unreadable reference would give 2.
TEST(PeCheck, AMissingFileFails) {
  const auto run = check("/nonexistent/libNothing.dll");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("FAIL libNothing.dll: cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace pe_check
