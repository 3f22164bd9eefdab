// Text between Win32's UTF-16 and the host's UTF-8, and the system's words for an error code.
#pragma once

#include <windows.h>

#include <string>

namespace ttsremote::host {

std::string utf8(const std::wstring& text);
std::wstring wide(const std::string& text);
// "Access is denied (error 5)"
std::string systemMessage(DWORD error);

}  // namespace ttsremote::host
