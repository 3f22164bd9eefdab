#include "command_line.h"

namespace ttsremote::host {

std::vector<std::string> commandLine(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace ttsremote::host
