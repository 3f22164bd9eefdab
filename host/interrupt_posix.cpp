#include "interrupt.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "commands.h"
#include "probe.h"

namespace ttsremote::host {
namespace {

constexpr std::array kInterruptions{SIGINT, SIGTERM, SIGHUP};
// Holds the call's thread in its handler for good; the host's own, unused by anything it loads.
constexpr int kHoldSignal = SIGUSR1;
// How long the call's thread may take to be held before the releases go out regardless.
constexpr auto kHoldWait = std::chrono::milliseconds(500);
constexpr auto kHoldCheck = std::chrono::milliseconds(1);
constexpr unsigned char kCallDone = 0;
constexpr int kSignalExitBase = 128;

// The host's wake-up pipe, written by the signal handlers and by the call's thread when it is
// done; only while a call runs.
int wakeWrite = -1;
std::atomic<bool> callHeld{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterruption(int number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(number);
  (void)!write(wakeWrite, &byte, 1);
  errno = saved;
}

extern "C" void holdHere(int) {
  callHeld.store(true);
  for (;;) pause();
}

const char* signalName(int number) {
  switch (number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "SIGHUP";
  }
}

[[noreturn]] void endInterrupted(std::thread& call, int number, std::ostream& err,
                                 probe::ReleaseFunction release) {
  struct sigaction hold {};
  hold.sa_handler = holdHere;
  sigemptyset(&hold.sa_mask);
  sigaction(kHoldSignal, &hold, nullptr);
  pthread_kill(call.native_handle(), kHoldSignal);
  const auto until = std::chrono::steady_clock::now() + kHoldWait;
  while (!callHeld.load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(kHoldCheck);
  }
  err << errorLine(interruptionLine(signalName(number), release));
  err.flush();
  // Not exit(): the call's thread is held mid-call, and nothing of it may be torn down.
  std::_Exit(kSignalExitBase + number);
}

}  // namespace

CallOutcome callUntilInterrupted(const PluginLibrary& library, const PluginInfo& plugin,
                                 const std::vector<Argument>& arguments, std::ostream& err) {
  // Loaded before the call starts: once it is held, nothing may wait for a lock it might hold.
  const DesktopLibrary desktop;
  const auto release = desktop.function<probe::ReleaseFunction>(probe::kReleaseSymbol);
  int wake[2];
  if (pipe(wake) != 0) return callCapturingOutput(library, plugin, arguments);
  for (const int fd : wake) fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(wake[1], F_SETFL, O_NONBLOCK);
  wakeWrite = wake[1];

  struct sigaction handler {};
  handler.sa_handler = onInterruption;
  handler.sa_flags = SA_RESTART;
  sigemptyset(&handler.sa_mask);
  std::array<struct sigaction, kInterruptions.size()> previous{};
  sigset_t interruptions, mask;
  sigemptyset(&interruptions);
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    sigaction(kInterruptions[i], &handler, &previous[i]);
    sigaddset(&interruptions, kInterruptions[i]);
  }

  CallOutcome outcome;
  std::exception_ptr failure;
  // The call's thread never takes the signals: this one hears them, and holds it.
  pthread_sigmask(SIG_BLOCK, &interruptions, &mask);
  std::thread call([&] {
    try {
      outcome = callCapturingOutput(library, plugin, arguments);
    } catch (...) {
      failure = std::current_exception();
    }
    (void)!write(wake[1], &kCallDone, 1);
  });
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);

  unsigned char woken = kCallDone;
  while (read(wake[0], &woken, 1) != 1) {
    if (errno != EINTR) break;  // the pipe failed: wait for the call alone
  }
  if (woken != kCallDone) endInterrupted(call, woken, err, release);
  call.join();
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    sigaction(kInterruptions[i], &previous[i], nullptr);
  }
  wakeWrite = -1;
  close(wake[0]);
  close(wake[1]);
  if (failure) std::rethrow_exception(failure);
  return outcome;
}

}  // namespace ttsremote::host
