// ttsremote.exe under Wine, as a person runs it from a console: `run` against the stand-in
// editor (a shortcut, a click, an export pasting a path given on the command line), `doctor`
// finding the editor or what comes near it, and `list`, `snapshot` and `simulate` as this build
// has them.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace ttsremote::wintest {
namespace {

// Bound on one run of the host, one minute; past it runHost records a failure and ends the
// process.
constexpr DWORD kHostWaitMs = 60000;

struct HostRun {
  DWORD status = 0;
  std::string out;
  std::string err;
};

std::string contents(const std::filesystem::path& file) {
  // Binary mode keeps the bytes as written, carriage returns included; linesOf strips those.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

HANDLE inheritable(const std::filesystem::path& file) {
  // TRUE makes the handle inheritable. Without it the child would be given a number that means
  // nothing in its own process.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // CREATE_ALWAYS empties the file left by an earlier run, since each run in one workspace writes
  // to the same two names.
  return CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The host with these arguments (UTF-8, none holding a quote), its output in files of the
// workspace; ended if it outlasts the wait.
HostRun runHost(const Workspace& workspace, const std::vector<std::string>& arguments,
                const std::filesystem::path& program = WINDOWS_HOST) {
  std::wstring line = L"\"" + program.wstring() + L"\"";
  for (const auto& argument : arguments) line += L" \"" + widen(argument) + L"\"";
  const auto outFile = workspace.path() / L"host-out.txt";
  const auto errFile = workspace.path() / L"host-err.txt";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles set below are ignored. They also need the TRUE passed to
  // CreateProcessW, which turns inheritance on.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = inheritable(outFile);
  startup.hStdError = inheritable(errFile);
  PROCESS_INFORMATION info{};
  HostRun run;
  const bool started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &info);
  // The child holds its own inherited handles, so these are closed whether or not it started,
  // ahead of the early return.
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  if (!started) {
    ADD_FAILURE() << "ttsremote.exe did not start";
    return run;
  }
  if (WaitForSingleObject(info.hProcess, kHostWaitMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "ttsremote.exe did not end";
    TerminateProcess(info.hProcess, 255);
    // Ending a process is asynchronous; only after this wait are its exit status and its output
    // files final. The status is then the 255 given above, if the host had not ended by itself
    // just before.
    WaitForSingleObject(info.hProcess, INFINITE);
  }
  GetExitCodeProcess(info.hProcess, &run.status);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  run.out = contents(outFile);
  run.err = contents(errFile);
  return run;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool hasLine(const std::string& text, const std::string& start, const std::string& part) {
  for (const auto& line : linesOf(text)) {
    // rfind with position 0 can match only at the very start, so this is a prefix test. Both
    // strings have to be found in one line: a start in one line and the part in the next do not
    // count.
    if (line.rfind(start, 0) == 0 && line.find(part) != std::string::npos) return true;
  }
  return false;
}

// Each test gets a fresh workspace, and after its body the system's key state is checked, so a key
// left down is reported by the test that left it rather than upsetting a later one.
class HostOnWine : public testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(nothingHeld()) << "a key or button was left down"; }

  // The editor, and in front of it a window of a process named as the host.
  Editor startWithHost(const std::string& owner, std::vector<std::wstring> arguments = {}) {
    auto editor = workspace_.startEditor(owner, std::move(arguments));
    // Started second, so its window takes the front from the editor. Input meant for the editor
    // has to get past it, and its log shows what went astray.
    host_ = workspace_.startEditor("ttsremote", {L"--main", L"50,150,400,300"});
    return editor;
  }

  // Declared before host_ and therefore destroyed after it: the process ends first, then the
  // folder it runs from is removed.
  Workspace workspace_;
  Editor host_;
};

TEST_F(HostOnWine, RunSendsAShortcutToTheEditorAndShowsTheResult) {
  const auto editor = startWithHost("Voicepeak");
  ASSERT_NE(editor.main, nullptr);

  const auto run = runHost(workspace_, {"run", "libOrrimel"});

  EXPECT_EQ(run.status, 0u) << run.err;
  EXPECT_TRUE(hasLine(run.out, "result", "1")) << run.out;
  EXPECT_EQ(run.err, "");
  // The host can exit before the editor has logged its last message, so the log is polled. This
  // wait has to come first, because everyKeyReleased also holds for a log with no keys at all.
  ASSERT_TRUE(eventually([&] { return !editor.log->records("key-up").empty(); }));
  ASSERT_TRUE(eventually([&] { return everyKeyReleased(editor.log->records()); }));
  bool ctrlB = false;
  for (const auto& r : editor.log->records("key-down")) {
    // The ctrl field is the modifier's state when the key was handled, so a B pressed without
    // Ctrl, or Ctrl without B, does not pass.
    ctrlB = ctrlB || (r.number("vk") == 'B' && r["ctrl"] == "1");
  }
  EXPECT_TRUE(ctrlB) << "Ctrl+B reached the editor";
  EXPECT_TRUE(host_.log->records("key-down").empty());
}

TEST_F(HostOnWine, RunClicksAtTheOffsetGivenOnTheCommandLine) {
  const auto editor = startWithHost("COEIROINK");
  ASSERT_NE(editor.main, nullptr);
  // Read from the system rather than from the numbers asked for, so the check below holds wherever
  // the window was really placed.
  const RECT rect = rectOf(editor.main);

  const auto run = runHost(workspace_, {"run", "Dravossi", "40", "30"});

  EXPECT_EQ(run.status, 0u) << run.err;
  ASSERT_TRUE(eventually([&] { return !editor.log->records("button-up").empty(); }));
  const auto up = editor.log->records("button-up");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].number("x"), rect.left + 40);
  EXPECT_EQ(up[0].number("y"), rect.bottom - 30);
}

TEST_F(HostOnWine, RunPastesAPathGivenOnTheCommandLineAsItsUtf8Text) {
  // Sets up a chain of windows: F4 opens the second, a click released in its bottom strip, rows
  // 300 to 419 of 420, opens the dialog, and keypad Enter closes that again.
  const auto editor = startWithHost(
      "VoiSona Talk", {L"--main", L"100,100,800,600", L"--second", L"300,250,640,420",
                       L"--second-on", L"F4", L"--dialog", L"400,300,400,200", L"--dialog-on",
                       L"second:0,300,640,120"});
  ASSERT_NE(editor.main, nullptr);
  // The space tries the quoting of the command line and the Japanese folder name tries the
  // conversions between UTF-8 and UTF-16 on the way to the clipboard.
  const std::string path = "Z:\\tmp\\日本\\take 1.wav";

  const auto run = runHost(workspace_, {"run", "libCalvaro", "0", path});

  EXPECT_EQ(run.status, 0u) << run.err;
  const auto pastes = editor.log->records("paste");
  ASSERT_EQ(pastes.size(), 1u);
  std::string hex;
  for (const unsigned char byte : path) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  EXPECT_EQ(pastes[0]["text"], hex);
  EXPECT_TRUE(eventually([&] { return everyKeyReleased(editor.log->records()); }));
}

TEST_F(HostOnWine, RunWithoutTheEditorWarnsAndRequireEditorDoesNotCall) {
  // The only window this test opens bears the host's own name, so no editor is there to be found.
  host_ = workspace_.startEditor("ttsremote", {L"--main", L"50,150,400,300"});
  ASSERT_NE(host_.main, nullptr);

  const auto run = runHost(workspace_, {"run", "--require-editor", "libOrrimel"});

  EXPECT_EQ(run.status, 5u);
  EXPECT_NE(run.err.find("\"Voicepeak\""), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\"ttsremote\""), std::string::npos) << "names what is in front: " << run.err;
  // That window is in front, so a key sent in spite of the option would have landed in its log.
  EXPECT_TRUE(host_.log->records("key-down").empty());
}

TEST_F(HostOnWine, ListShowsEveryPluginWithItsDesktopFlavourBuilt) {
  const auto run = runHost(workspace_, {"list"});

  EXPECT_EQ(run.status, 0u) << run.err;
  for (const char* plugin : {"libBrennick", "libCalvaro", "libOrrimel", "libPastoval"}) {
    EXPECT_TRUE(hasLine(run.out, plugin, "desktop")) << plugin << " in\n" << run.out;
  }
}

TEST_F(HostOnWine, SnapshotListsTheEditorsWindowWithItsPidAndDrawsIt) {
  const auto editor = startWithHost("VOICEVOX", {L"--main", L"100,120,640,480"});
  ASSERT_NE(editor.main, nullptr);
  const auto picture = workspace_.path() / L"desktop.svg";

  const auto run = runHost(workspace_, {"snapshot", "--picture", picture.string()});

  EXPECT_EQ(run.status, 0u) << run.err;
  // The size is written into the test, so the desktop it runs on has to be 1280 x 1024.
  EXPECT_TRUE(hasLine(run.out, "screen", "1280 x 1024")) << run.out;
  bool listed = false;
  for (const auto& line : linesOf(run.out)) {
    // The spaces around the pid keep a short one from matching inside a longer number, such as 12
    // in 312.
    listed = listed || (line.find("VOICEVOX") != std::string::npos &&
                        line.find(" " + std::to_string(editor.pid()) + " ") != std::string::npos);
  }
  EXPECT_TRUE(listed) << "the editor's window, with pid " << editor.pid() << ", in\n" << run.out;
  EXPECT_NE(contents(picture).find("<svg"), std::string::npos);
}

// As the release archive unpacks it: bin\ttsremote.exe, lib\libttsremote-desktop.dll and the
// plug-ins in lib\ttsremote\ (here one of them).
TEST_F(HostOnWine, AnInstalledHostFindsItsPluginsAndItsDesktopLibrary) {
  const auto prefix = workspace_.path() / L"installed";
  std::filesystem::create_directories(prefix / L"bin");
  std::filesystem::create_directories(prefix / L"lib" / L"ttsremote");
  std::filesystem::copy_file(WINDOWS_HOST, prefix / L"bin" / L"ttsremote.exe");
  std::filesystem::copy_file(WINDOWS_DESKTOP_PROBE, prefix / L"lib" / L"libttsremote-desktop.dll");
  // Just one plug-in is copied, so in the list below libOrrimel has to show its desktop flavour
  // while libPastoval is still named, with "none".
  std::filesystem::copy_file(std::filesystem::path(WINDOWS_PLUGIN_DIR) / L"libOrrimel.dll",
                             prefix / L"lib" / L"ttsremote" / L"libOrrimel.dll");
  const auto host = prefix / L"bin" / L"ttsremote.exe";
  const auto editor = startWithHost("Voicepeak");
  ASSERT_NE(editor.main, nullptr);

  const auto list = runHost(workspace_, {"list"}, host);
  EXPECT_EQ(list.status, 0u) << list.err;
  EXPECT_TRUE(hasLine(list.out, "libOrrimel", "desktop")) << list.out;
  EXPECT_TRUE(hasLine(list.out, "libPastoval", "none")) << list.out;

  const auto run = runHost(workspace_, {"run", "libOrrimel"}, host);
  EXPECT_EQ(run.status, 0u) << run.err;
  EXPECT_TRUE(eventually([&] { return !editor.log->records("key-up").empty(); }));

  // Shows that the installed tree can also read the windows on screen, not only send keys.
  const auto snapshot = runHost(workspace_, {"snapshot"}, host);
  EXPECT_EQ(snapshot.status, 0u) << snapshot.err;
  EXPECT_NE(snapshot.out.find("Voicepeak"), std::string::npos) << snapshot.out;
  EXPECT_TRUE(eventually([&] { return everyKeyReleased(editor.log->records()); }));
}

// ----- doctor ------------------------------------------------------------------------------------

struct DoctorCase {
  // Also the last part of the test's name, so it has to be unique in the list and made of letters,
  // digits and underscores.
  const char* name;
  const char* executable;  // the stand-in runs as EXECUTABLE.exe
  const char* program;     // a variant of the stand-in, or "" for the plain one
  bool minimise;
  // Exit status expected from doctor; 0 also means that the line about the editor starts with
  // "ok", any other value that it starts with "problem".
  DWORD status;
  const char* expected;  // in the line about the editor
};
// GoogleTest finds this by argument-dependent lookup and names the case by it in messages;
// otherwise it would print the struct's raw bytes.
void PrintTo(const DoctorCase& c, std::ostream* os) { *os << c.name; }

// Deriving from HostOnWine keeps the workspace and the check for held keys in every case.
class DoctorOnWine : public HostOnWine, public testing::WithParamInterface<DoctorCase> {};

TEST_P(DoctorOnWine, SaysWhereTheEditorIsOrWhatComesNear) {
  const auto& c = GetParam();
  const auto editor = workspace_.startEditor(c.executable, {}, c.program);
  ASSERT_NE(editor.main, nullptr);
  if (c.minimise) {
    ShowWindow(editor.main, SW_MINIMIZE);
    // The window belongs to another process, so its state is polled until the change shows; doctor
    // must not look before that.
    ASSERT_TRUE(eventually([&] { return IsIconic(editor.main) != 0; }));
  }

  const auto run = runHost(workspace_, {"doctor", "libEsquavel"});

  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  EXPECT_TRUE(hasLine(run.out, "ok", "reaches the desktop that takes input")) << run.out;
  EXPECT_TRUE(hasLine(run.out, c.status == 0 ? "ok" : "problem", c.expected)) << run.out;
  // WM_CLASS is a property of X11 windows and has no place in advice given on Windows.
  EXPECT_EQ(run.out.find("WM_CLASS"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoctorOnWine,
    testing::Values(
        DoctorCase{"on_screen", "VOICEVOX", "", false, 0, "\"VOICEVOX\" is on screen: 1 window"},
        DoctorCase{"minimised", "VOICEVOX", "", true, 1, "it is minimised"},
        DoctorCase{"name_in_another_case", "Voicevox", "", false, 1,
                   "its name \"Voicevox\" differs in case"},
        // The executable is named as the editor, but its FileDescription is another name.
        DoctorCase{"executable_named_as_the_editor", "VOICEVOX", WINDOWS_STANDIN_DESCRIBED, false,
                   1,
                   "its executable \"VOICEVOX.exe\" comes near, but the owner name, from the "
                   "executable's FileDescription or ProductName, is \"VoiSona Talk\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostOnWine, SimulateSaysItIsNotInThisBuild) {
  const auto run = runHost(workspace_, {"simulate", "libOrrimel"});

  EXPECT_EQ(run.status, 3u);
  EXPECT_NE(run.err.find("simulate is not in this build"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace ttsremote::wintest
