// What a desktop of many windows costs `simulate`: in proportion to the windows, counted in
// instructions (under valgrind's callgrind), never by the clock.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "run_host.h"

#if defined(__SANITIZE_ADDRESS__)
#define TTSREMOTE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TTSREMOTE_SANITIZED 1
#endif
#endif

namespace ttsremote::test {
namespace {

constexpr int kFewWindows = 1'000;
constexpr int kManyWindows = 10'000;
// Ten times the windows: about ten times the instructions, start-up included. A check that
// compares each window with every other takes four times this.
constexpr double kMostGrowth = 15.0;

std::optional<std::string> onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const auto candidate = std::filesystem::path(folder) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

struct CostCase {
  const char* name;
  bool listApplications;  // "apps" listed in the file, or made one per window pid
};
void PrintTo(const CostCase& c, std::ostream* os) { *os << c.name; }

class LoadCost : public testing::TestWithParam<CostCase> {
 protected:
  void SetUp() override {
#ifdef TTSREMOTE_SANITIZED
    GTEST_SKIP() << "valgrind does not run sanitized programs";
#endif
    valgrind_ = onPath("valgrind");
    if (!valgrind_) GTEST_SKIP() << "valgrind is not installed";
    std::string pattern = (std::filesystem::temp_directory_path() / "ttsremote-cost-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
  }

  // Every window with an id and a pid of its own, so that each check of repeats sees them all.
  std::string desktopOf(int windows) const {
    const auto file = directory_ / ("desktop-" + std::to_string(windows) + ".json");
    std::ofstream out(file);
    out << "{\"windows\": [";
    for (int i = 0; i < windows; ++i) {
      out << (i == 0 ? "" : ",") << "{\"id\": \"w" << i << "\", \"owner\": \""
          << (i % 2 == 0 ? "Voicepeak" : "Other") << "\", \"pid\": " << 1000 + i
          << ", \"bounds\": {\"X\": " << i << ", \"Y\": 0, \"Width\": 10, \"Height\": 10}}";
    }
    out << "]";
    if (GetParam().listApplications) {
      out << ", \"apps\": [";
      for (int i = 0; i < windows; ++i) {
        out << (i == 0 ? "" : ",") << "{\"pid\": " << 1000 + i << ", \"name\": \"app" << i << "\"}";
      }
      out << "]";
    }
    out << "}\n";
    return file.string();
  }

  double instructions(int windows) const {
    const auto run = runHost({"--tool=callgrind", "--callgrind-out-file=/dev/null",
                              std::string(TTSREMOTE_BIN_DIR) + "/ttsremote", "simulate", "--json",
                              "--desktop", desktopOf(windows), "libOrrimel"},
                             *valgrind_);
    EXPECT_EQ(run.status, 0) << run.err;
    std::smatch found;
    const std::regex collected("Collected : ([0-9]+)");
    if (!std::regex_search(run.err, found, collected)) {
      ADD_FAILURE() << "no count in: " << run.err;
      return 0;
    }
    return std::stod(found[1]);
  }

  std::optional<std::string> valgrind_;
  std::filesystem::path directory_;
};

TEST_P(LoadCost, GrowsInProportionToTheWindows) {
  const double few = instructions(kFewWindows);
  const double many = instructions(kManyWindows);
  ASSERT_GT(few, 0);
  EXPECT_LT(many / few, kMostGrowth) << few << " instructions for " << kFewWindows << " windows, "
                                     << many << " for " << kManyWindows;
}

INSTANTIATE_TEST_SUITE_P(Desktops, LoadCost,
                         testing::Values(CostCase{"applications_made_per_pid", false},
                                         CostCase{"applications_listed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ttsremote::test
