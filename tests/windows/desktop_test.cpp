// The plug-in DLLs under Wine, on the tests' own X server with openbox, against the stand-in
// editor in another process, which logs what reaches it.
#include <gtest/gtest.h>

#include "harness.h"

namespace ttsremote::wintest {
namespace {

TEST(Smoke, OrrimelReachesTheEditor) {
  Workspace workspace;
  auto editor = workspace.startEditor("Voicepeak");
  auto host = workspace.startEditor("ttsremote", {L"--main", L"50,150,400,300"});
  ASSERT_NE(editor.main, nullptr);
  ASSERT_NE(host.main, nullptr);
  Plugin orrimel("Orrimel");
  ASSERT_TRUE(orrimel.loaded());
  EXPECT_EQ(orrimel.execute<std::int64_t()>()(), 1);
  editor.log->waitFor([](const Record& r) { return r.event == "key-up" && r["vk"] == "0x42"; });
  for (const auto& r : editor.log->records()) {
    std::string line = r.event;
    for (const auto& [k, v] : r.fields) line += " " + k + "=" + v;
    std::printf("editor: %s\n", line.c_str());
  }
  for (const auto& r : host.log->records()) std::printf("host: %s\n", r.event.c_str());
}

}  // namespace
}  // namespace ttsremote::wintest
