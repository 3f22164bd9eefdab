// The host's command line as UTF-8 words, as every command reads them: on Windows from the wide
// command line (main's argv there is in the ANSI code page), with the console set to show UTF-8.
#pragma once

#include <string>
#include <vector>

namespace ttsremote::host {

std::vector<std::string> commandLine(int argc, char** argv);

}  // namespace ttsremote::host
