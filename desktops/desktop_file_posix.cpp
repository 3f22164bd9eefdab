#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "desktop_file.h"
#include "printable.h"

namespace ttsremote::sim {

namespace {

const char* fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

DesktopState loadDesktopFile(const std::string& path) {
  const std::string name = printable(path, kPathLimit);
  const auto unreadable = [&](int error) {
    return DesktopFileError(name + ": cannot be read (" + std::strerror(error) + ")");
  };
  const auto tooBig = [&] {
    return DesktopFileError(name + ": larger than a desktop file may be (" +
                            std::to_string(kMaxDesktopFileBytes / (1024 * 1024)) + " MiB)");
  };
  // Without blocking, so that a pipe with no writer is refused rather than waited for.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) throw unreadable(errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw unreadable(errno);
  if (!S_ISREG(status.st_mode)) {
    throw DesktopFileError(name + ": " + fileKind(status.st_mode) +
                           ", not a regular file; a desktop file is a JSON file");
  }
  if (static_cast<std::uintmax_t>(status.st_size) > kMaxDesktopFileBytes) throw tooBig();

  // Read to the limit and no further, whatever the size said: a file may grow, and some
  // report a size of 0.
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw unreadable(errno);
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > kMaxDesktopFileBytes) throw tooBig();
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return parseDesktopFile(text, path);
}

}  // namespace ttsremote::sim
