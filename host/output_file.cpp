/*
 * Probes a path for writing and later replaces the file's content, both through POSIX calls and
 * with one wording for failures.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "arguments.h"
#include "printable.h"

namespace ttsremote::host {
namespace {

std::string failure(const std::string& path, std::string_view what, int error) {
  return "cannot write the " + std::string(what) + " to " + printable(path, kPathLimit) + ": " +
         std::strerror(error);
}

}  // namespace

void checkOutputFile(const std::string& path, std::string_view what) {
  struct stat status {};
  // Asked before the open, because O_CREAT makes the file; only a file that was missing is removed
  // again.
  const bool existed = ::stat(path.c_str(), &status) == 0;
  // Not truncated, and not waited on: a pipe without a reader is refused rather than blocking.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) throw UsageError(failure(path, what, errno));
  ::close(fd);
  if (!existed) ::unlink(path.c_str());
}

void writeOutputFile(const std::string& path, std::string_view what, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) throw std::runtime_error(failure(path, what, errno));
  const char* next = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, next, left);
    // A signal arrived before any byte was written, so the same piece is tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes sets no errno, so EIO is reported. The value is saved before close
      // can change it.
      const int error = written < 0 ? errno : EIO;
      ::close(fd);
      throw std::runtime_error(failure(path, what, error));
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  // close can report a write error that was delayed until then.
  if (::close(fd) != 0 && errno != EINTR) throw std::runtime_error(failure(path, what, errno));
}

}  // namespace ttsremote::host
