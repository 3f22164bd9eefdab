/*
 * Makes the release while wording the report, so the line's ending tells the outcome: no release
 * function, success, or failure with the reason taken from `problem`.
 */
#include "interrupt.h"

namespace ttsremote::host {

std::string interruptionLine(const char* interruption, probe::ReleaseFunction release) {
  std::string line = std::string("interrupted by ") + interruption;
  std::string problem;
  if (release == nullptr) {
    line += "; this desktop's library cannot release held keys, so none were released";
  } else if (release(&problem)) {
    line += "; every key and button the call held is released";
  } else {
    line += "; the keys and buttons could not be released: " + problem;
  }
  return line;
}

}  // namespace ttsremote::host
