/*
 * Probes a path for writing and later replaces the file's content, both through Win32 handles and
 * with one wording for failures.
 */
#include <windows.h>

#include <stdexcept>

#include "arguments.h"
#include "output_file.h"
#include "printable.h"
#include "win32_text.h"

namespace ttsremote::host {
namespace {

std::string failure(const std::string& path, std::string_view what, DWORD error) {
  return "cannot write the " + std::string(what) + " to " + printable(path, kPathLimit) + ": " +
         systemMessage(error);
}

// Others may read the file while it is open here, but not write to it.
HANDLE openForWriting(const std::string& path, DWORD disposition) {
  return CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

void checkOutputFile(const std::string& path, std::string_view what) {
  // OPEN_ALWAYS keeps the content of an existing file and creates a missing one.
  const HANDLE file = openForWriting(path, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) throw UsageError(failure(path, what, GetLastError()));
  // A successful open also sets the last error, which tells the two cases apart; it must be read
  // before another call replaces it.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  CloseHandle(file);
  if (!existed) DeleteFileW(wide(path).c_str());
}

void writeOutputFile(const std::string& path, std::string_view what, std::string_view content) {
  const HANDLE file = openForWriting(path, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error(failure(path, what, GetLastError()));
  const char* next = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    // WriteFile counts in a DWORD, so longer content goes out in several pieces.
    const DWORD chunk = left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file, next, chunk, &written, nullptr) || written == 0) {
      // Saved before CloseHandle can change it.
      const DWORD error = GetLastError();
      CloseHandle(file);
      throw std::runtime_error(failure(path, what, error));
    }
    next += written;
    left -= written;
  }
  if (!CloseHandle(file)) throw std::runtime_error(failure(path, what, GetLastError()));
}

}  // namespace ttsremote::host
