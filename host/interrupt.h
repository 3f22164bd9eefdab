// A call of `run` that a person may interrupt (Ctrl+C, a terminal that closes, kill): the plug-in
// runs on a thread of its own while the host's thread waits for it or for SIGINT, SIGTERM or
// SIGHUP. An interrupted call never gets to its own releases, and the desktop keeps what it had
// pressed, so the host stops the call where it stands and releases through the desktop library.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "library.h"
#include "plugins.h"
#include "probe.h"

namespace ttsremote::host {

// "interrupted by SIGINT; every key and button the call held is released": after the releases,
// which it makes (when `release` is not null).
std::string interruptionLine(const char* interruption, probe::ReleaseFunction release);

// The call, as callCapturingOutput makes it. On one of the three signals (on Windows: Ctrl+C or
// Ctrl+Break, 130; the console closing, 129; logging off or shutting down, 143): the call's
// thread is held where it stands (so that it presses nothing more), every key and button that
// synthetic input holds is released (where the desktop library can), one line on `err` says so,
// and the process ends with 128 + the signal's number (130, 143, 129); it does not return then.
CallOutcome callUntilInterrupted(const PluginLibrary& library, const PluginInfo& plugin,
                                 const std::vector<Argument>& arguments, std::ostream& err);

}  // namespace ttsremote::host
