// `ttsremote snapshot` where no real desktop backend is built.

#include "snapshot.h"

namespace ttsremote::host {

int runSnapshot(bool, std::ostream&, std::ostream& err) {
  err << "ttsremote: no real desktop backend is built on this platform, so there is no window "
         "list to read\n";
  return kExitNotLoaded;
}

}  // namespace ttsremote::host
