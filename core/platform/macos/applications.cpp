// Running applications and their activation, through NSRunningApplication.
//
// From macOS 14 activation is cooperative: a request, granted when the active application lets
// it happen, and activateWithOptions:'s "ignoring other apps" has no effect. The specified call
// is kept as it is. When the host itself is an AppKit application (it has an NSApp), it yields
// activation to the editor first, so that the request is granted while the host is the active
// application; a host without one is left without one, since making an NSApplication inside
// someone else's process would change what that process is.

#include "macos.h"

namespace ttsremote::macos {
namespace {

using namespace apple;

// The first system with cooperative activation and -[NSApplication yieldActivationToApplication:].
constexpr NSOperatingSystemVersion kCooperativeActivation{14, 0, 0};

constexpr const char* kRunningApplicationForPid = "runningApplicationWithProcessIdentifier:";
constexpr const char* kActivateWithOptions = "activateWithOptions:";
constexpr const char* kProcessInfo = "processInfo";
constexpr const char* kIsAtLeastVersion = "isOperatingSystemAtLeastVersion:";
constexpr const char* kIsMainThread = "isMainThread";
constexpr const char* kRespondsToSelector = "respondsToSelector:";
constexpr const char* kYieldActivation = "yieldActivationToApplication:";

id lookUp(std::int32_t pid) noexcept {
  const id runningApplication = classNamed(kNSRunningApplication);
  if (runningApplication == nullptr) return nullptr;
  return send<id>(runningApplication, kRunningApplicationForPid, pid);
}

bool cooperativeActivation() noexcept {
  const id processInfoClass = classNamed(kNSProcessInfo);
  if (processInfoClass == nullptr) return false;
  const id processInfo = send<id>(processInfoClass, kProcessInfo);
  return processInfo != nullptr &&
         send<BOOL>(processInfo, kIsAtLeastVersion, kCooperativeActivation);
}

// The host's NSApp lets the editor take activation from it. NSApplication belongs to the main
// thread, so a host calling from another thread is not touched.
void yieldActivation(id application) noexcept {
  const id host = NSApp;
  if (host == nullptr || !cooperativeActivation()) return;
  const id thread = classNamed(kNSThread);
  if (thread == nullptr || !send<BOOL>(thread, kIsMainThread)) return;
  if (!send<BOOL>(host, kRespondsToSelector, sel_registerName(kYieldActivation))) return;
  send<void>(host, kYieldActivation, application);
}

}  // namespace
}  // namespace ttsremote::macos

namespace ttsremote::platform {

std::optional<Application> runningApplication(Context* context, std::int32_t pid) noexcept {
  // The application comes back autoreleased: without the call's pool it would leak.
  if (context == nullptr) return std::nullopt;
  const apple::id application = macos::lookUp(pid);
  if (application == nullptr) return std::nullopt;
  context->application = application;
  context->applicationPid = pid;
  return Application{pid};
}

bool activateApplication(Context* context, const Application& application,
                         std::uint64_t options) noexcept {
  if (context == nullptr) return false;
  const apple::id running = context->application != nullptr &&
                                    context->applicationPid == application.pid
                                ? context->application
                                : macos::lookUp(application.pid);
  if (running == nullptr) return false;
  macos::yieldActivation(running);
  return macos::send<apple::BOOL>(running, macos::kActivateWithOptions,
                                  static_cast<apple::NSApplicationActivationOptions>(options));
}

}  // namespace ttsremote::platform
