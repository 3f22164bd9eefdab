#include <windows.h>
#include <shellapi.h>

#include "command_line.h"
#include "win32_text.h"

namespace ttsremote::host {

std::vector<std::string> commandLine(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return {argv, argv + argc};
  std::vector<std::string> line;
  for (int i = 0; i < count; ++i) line.push_back(utf8(words[i]));
  LocalFree(words);
  return line;
}

}  // namespace ttsremote::host
