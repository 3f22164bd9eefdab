// On Windows a console's Ctrl+C, Ctrl+Break, closing, logging off and shutting down reach the
// host as a call of its console control handler, on a thread of its own: that thread suspends the
// call's thread, releases, says so and ends the process.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <thread>

#include "commands.h"
#include "interrupt.h"

namespace ttsremote::host {
namespace {

constexpr int kExitInterrupt = 130;  // as SIGINT ends a process elsewhere
constexpr int kExitClose = 129;      // SIGHUP's: the terminal went away
constexpr int kExitEnd = 143;        // SIGTERM's

// What the handler needs, set only while a call runs.
std::atomic<DWORD> callThread{0};
std::atomic<probe::ReleaseFunction> releaseHeld{nullptr};
std::ostream* errStream = nullptr;

BOOL WINAPI onControl(DWORD event) {
  const DWORD thread = callThread.load();
  if (thread == 0) return FALSE;  // no call: the system's own handling
  const char* name = "Ctrl+C";
  int status = kExitInterrupt;
  switch (event) {
    case CTRL_C_EVENT:
      break;
    case CTRL_BREAK_EVENT:
      name = "Ctrl+Break";
      break;
    case CTRL_CLOSE_EVENT:
      name = "the console closing";
      status = kExitClose;
      break;
    default:
      name = "logging off or shutting down";
      status = kExitEnd;
      break;
  }
  // Held for good: it presses nothing more, and nothing of it is torn down.
  if (const HANDLE call = OpenThread(THREAD_SUSPEND_RESUME, FALSE, thread); call != nullptr) {
    SuspendThread(call);
    CloseHandle(call);
  }
  *errStream << errorLine(interruptionLine(name, releaseHeld.load()));
  errStream->flush();
  std::_Exit(status);
}

}  // namespace

CallOutcome callUntilInterrupted(const PluginLibrary& library, const PluginInfo& plugin,
                                 const std::vector<Argument>& arguments, std::ostream& err) {
  // Loaded before the call starts: once it is held, nothing may wait for a lock it might hold.
  const DesktopLibrary desktop;
  releaseHeld.store(desktop.function<probe::ReleaseFunction>(probe::kReleaseSymbol));
  errStream = &err;
  if (!SetConsoleCtrlHandler(onControl, TRUE)) return callCapturingOutput(library, plugin, arguments);

  CallOutcome outcome;
  std::exception_ptr failure;
  std::thread call([&] {
    callThread.store(GetCurrentThreadId());
    try {
      outcome = callCapturingOutput(library, plugin, arguments);
    } catch (...) {
      failure = std::current_exception();
    }
    callThread.store(0);
  });
  call.join();
  SetConsoleCtrlHandler(onControl, FALSE);
  if (failure) std::rethrow_exception(failure);
  return outcome;
}

}  // namespace ttsremote::host
