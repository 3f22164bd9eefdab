// The desktop of one call: opened when a worker starts, closed before it returns.
#pragma once

#include "platform_types.h"

namespace ttsremote {

using Seconds = double;

class Desktop {
 public:
  Desktop() noexcept;
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  platform::Context* context() const noexcept { return context_; }

 private:
  platform::Context* context_;
};

// Blocks the calling thread for the given time (NSThread sleepForTimeInterval:).
void pause(Desktop& desktop, Seconds seconds) noexcept;

}  // namespace ttsremote
