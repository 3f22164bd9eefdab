// Everything a plug-in may include, together: this must build.
#include "automation.h"
#include "descriptor.h"
#include "sequences/click_at_offset.h"
#include "sequences/file_dialog.h"
#include "sequences/shortcut_export.h"
#include "sequences/two_points.h"

std::int64_t layerCheck() {
  ttsremote::Desktop desktop;
  ttsremote::pause(desktop, 0.0);
  return 1;
}
