// Opening the display within deadlines, and silently.
//
// XCB's own xcb_connect waits for the server's answer without end, writes the server's reason for
// a refusal to file descriptor 2, and reaches libXau, whose XauFileName keeps a static buffer
// that two threads connecting at once would share. So the backend resolves the display name and
// the authority file itself, connects its own socket and asks the server for a setup on it, with
// a deadline. Only a setup that succeeded goes to XCB: XCB sets up on one end of a socket pair
// that already holds the server's answer, and that end then becomes the server's socket. One
// socket, one client slot on the server; XCB never waits for the server's setup, never sees a
// refusal, and never reads the authority file.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "call.h"

namespace ttsremote::x11 {
namespace {

// How long connecting and the server's answer to the setup may take, together.
constexpr auto kSetupDeadline = std::chrono::milliseconds(500);
// A Unix socket whose listener's queue is full refuses at once, and a server that resets drops
// the connections it took meanwhile: tried again this often, and a setup this many times.
constexpr auto kConnectRetry = std::chrono::milliseconds(5);
constexpr int kSetupAttempts = 3;
// The X11 convention for local servers' sockets, and TCP's port for display 0.
constexpr const char* kUnixSocketPrefix = "/tmp/.X11-unix/X";
constexpr int kTcpPortBase = 6000;
constexpr std::uint16_t kProtocolMajor = 11;
constexpr std::uint16_t kProtocolMinor = 0;
// The setup reply: its first 8 bytes, then 4 times their length field more.
constexpr std::size_t kSetupHeader = 8;
constexpr std::uint8_t kSetupFailed = 0;
constexpr std::uint8_t kSetupSuccess = 1;
constexpr std::uint8_t kSetupAuthenticate = 2;
// Enough to read XCB's own setup request whole (it carries no authorisation here).
constexpr std::size_t kSetupRequestRead = 256;
// The longest part of a server's reason, or of a display name, put into a problem line.
constexpr std::size_t kLongestQuoted = 120;
// Authority file entries (libXau's format): the families the backend matches.
constexpr std::uint16_t kFamilyInternet = 0;
constexpr std::uint16_t kFamilyInternet6 = 6;
constexpr std::uint16_t kFamilyLocal = 256;
constexpr std::uint16_t kFamilyWild = 65535;
constexpr std::string_view kCookieName = "MIT-MAGIC-COOKIE-1";
constexpr std::string_view kHomeAuthority = "/.Xauthority";
// An authority file is read whole up to this size, far above any real one (thousands of entries
// take a few megabytes); a larger one is refused.
constexpr std::size_t kLongestAuthorityFile = std::size_t{64} << 20;

// Printable ASCII as it is, anything else as \xHH; cut to a bounded length.
std::string quoted(std::string_view text) {
  std::string out;
  for (const char ch : text.substr(0, kLongestQuoted)) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      out.push_back(ch);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  if (text.size() > kLongestQuoted) out += "...";
  return out;
}

// What a display name says: how to reach the server, and which screen.
struct DisplayName {
  bool tcp = false;
  std::string host;        // TCP only
  std::string socketPath;  // Unix only
  int number = 0;
  int screen = 0;
};

std::optional<int> numberOf(std::string_view digits) {
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  int value = 0;
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  return value;
}

// [protocol/][host]:number[.screen], as Xlib and XCB read it; protocol tcp, inet, inet6, unix or
// local; an empty host, or "unix", means the local Unix socket.
std::optional<DisplayName> parseDisplay(std::string_view name) {
  DisplayName display;
  std::string_view protocol;
  const auto colon = name.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto head = name.substr(0, colon);
  const auto slash = head.find('/');
  if (slash != std::string_view::npos && slash != 0) {
    protocol = head.substr(0, slash);
    head = head.substr(slash + 1);
  }
  auto tail = name.substr(colon + 1);
  if (const auto dot = tail.find('.'); dot != std::string_view::npos) {
    const auto screen = numberOf(tail.substr(dot + 1));
    if (!screen) return std::nullopt;
    display.screen = *screen;
    tail = tail.substr(0, dot);
  }
  const auto number = numberOf(tail);
  if (!number) return std::nullopt;
  display.number = *number;
  if (!head.empty() && head.front() == '/') {  // a socket's own path
    display.socketPath = std::string(head);
    return display;
  }
  const bool local = protocol == "unix" || protocol == "local" ||
                     (protocol.empty() && (head.empty() || head == "unix"));
  if (local) {
    display.socketPath = kUnixSocketPrefix + std::to_string(display.number);
    return display;
  }
  if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6") {
    return std::nullopt;
  }
  display.tcp = true;
  display.host = std::string(head.empty() ? "localhost" : head);
  if (display.host.size() > 2 && display.host.front() == '[' && display.host.back() == ']') {
    display.host = display.host.substr(1, display.host.size() - 2);
  }
  return display;
}

Clock::duration left(Clock::time_point deadline) noexcept {
  const auto now = Clock::now();
  return now < deadline ? deadline - now : Clock::duration::zero();
}

int millisecondsLeft(Clock::time_point deadline) noexcept {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left(deadline)).count();
  return static_cast<int>(ms) + 1;  // rounded up: a poll of 0 would spin
}

// Waits until the socket is ready for `events`; false at the deadline.
bool ready(int fd, short events, Clock::time_point deadline) noexcept {
  for (;;) {
    if (left(deadline) == Clock::duration::zero()) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, millisecondsLeft(deadline));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// A connected socket, or -1 with the reason.
int connectTo(const sockaddr* address, socklen_t length, Clock::time_point deadline,
              std::string& why) noexcept {
  const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  for (;;) {
    if (connect(fd, address, length) == 0) return fd;
    if (errno == EINPROGRESS) {
      int error = 0;
      socklen_t size = sizeof error;
      if (ready(fd, POLLOUT, deadline) &&
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
        return fd;
      }
      why = error != 0 ? std::strerror(error) : "no answer";
      break;
    }
    if (errno != EAGAIN || left(deadline) < kConnectRetry) {  // EAGAIN: the queue is full
      why = errno == EAGAIN ? "no answer" : std::strerror(errno);
      break;
    }
    std::this_thread::sleep_for(kConnectRetry);
  }
  close(fd);
  return -1;
}

// How a connected socket reaches its server, for the authority file's match.
struct Peer {
  std::uint16_t family = kFamilyLocal;
  std::string address;  // the host name for local, else the address's bytes
};

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

int openSocket(const DisplayName& display, Clock::time_point deadline, Peer& peer,
               std::string& why) {
  if (!display.tcp) {
    peer = {kFamilyLocal, hostName()};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (display.socketPath.size() + 1 >= sizeof address.sun_path) {
      why = "socket path too long";
      return -1;
    }
    // The abstract name first, as the server listens on both where it can.
    std::memcpy(address.sun_path + 1, display.socketPath.data(), display.socketPath.size());
    const auto abstractLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                                       display.socketPath.size());
    std::string abstractWhy;
    const int abstract = connectTo(reinterpret_cast<sockaddr*>(&address), abstractLength, deadline,
                                   abstractWhy);
    if (abstract >= 0) return abstract;
    address.sun_path[0] = 0;
    std::memcpy(address.sun_path, display.socketPath.data(), display.socketPath.size());
    address.sun_path[display.socketPath.size()] = 0;
    return connectTo(reinterpret_cast<sockaddr*>(&address), sizeof address, deadline, why);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(kTcpPortBase + display.number);
  // A host name goes to the system's resolver, whose own time-outs apply.
  if (const int error = getaddrinfo(display.host.c_str(), port.c_str(), &hints, &found)) {
    why = gai_strerror(error);
    return -1;
  }
  int fd = -1;
  for (auto* at = found; at != nullptr && fd < 0; at = at->ai_next) {
    fd = connectTo(at->ai_addr, at->ai_addrlen, deadline, why);
    if (fd < 0) continue;
    if (at->ai_family == AF_INET) {
      const auto& in = reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr;
      const bool loopback = (ntohl(in.s_addr) >> 24) == 127;
      peer = loopback ? Peer{kFamilyLocal, hostName()}
                      : Peer{kFamilyInternet, std::string(reinterpret_cast<const char*>(&in), 4)};
    } else if (at->ai_family == AF_INET6) {
      const auto& in6 = reinterpret_cast<const sockaddr_in6*>(at->ai_addr)->sin6_addr;
      if (IN6_IS_ADDR_LOOPBACK(&in6)) {
        peer = {kFamilyLocal, hostName()};
      } else if (IN6_IS_ADDR_V4MAPPED(&in6)) {
        peer = {kFamilyInternet, std::string(reinterpret_cast<const char*>(&in6) + 12, 4)};
      } else {
        peer = {kFamilyInternet6, std::string(reinterpret_cast<const char*>(&in6), 16)};
      }
    }
  }
  freeaddrinfo(found);
  return fd;
}

// The authority file: XAUTHORITY, else .Xauthority in HOME; none without either.
std::string authorityFileName() {
  if (const char* named = std::getenv("XAUTHORITY"); named != nullptr && *named != 0) return named;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
    return std::string(home) + std::string(kHomeAuthority);
  }
  return {};
}

// What the authority file gives for the display: a cookie, none, or the one line of why the file
// cannot be used.
struct Authority {
  std::optional<std::string> cookie;
  std::string problem;
};

// The file's bytes: empty when it does not exist (no authorisation, as libXau has it). Anything
// but a regular file is refused before it is opened, so that a FIFO or a device never holds the
// call; the kind is checked again on what was opened, in case the name changed in between.
std::optional<std::string> authorityBytes(const std::string& path, std::string& problem) {
  const std::string where = "the authority file \"" + quoted(path) + "\" ";
  struct stat named {};
  if (stat(path.c_str(), &named) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    problem = where + "cannot be read (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  if (!S_ISREG(named.st_mode)) {
    problem = where + "is not a regular file";
    return std::nullopt;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    problem = where + "cannot be read (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  struct stat opened {};
  std::string bytes;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    problem = where + "is not a regular file";
  } else if (static_cast<std::uintmax_t>(opened.st_size) > kLongestAuthorityFile) {
    problem = where + "is larger than " + std::to_string(kLongestAuthorityFile >> 20) + " MiB";
  } else {
    // Read to its end (it may have grown since), and never past the bound.
    bytes.resize(static_cast<std::size_t>(opened.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
      if (got == bytes.size()) {
        if (bytes.size() > kLongestAuthorityFile) break;
        bytes.resize(std::min(bytes.size() * 2, kLongestAuthorityFile + 1));
      }
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n < 0) problem = where + "cannot be read (" + std::strerror(errno) + ")";
        break;
      }
    }
    bytes.resize(got);
    if (problem.empty() && got > kLongestAuthorityFile) {
      problem = where + "is larger than " + std::to_string(kLongestAuthorityFile >> 20) + " MiB";
    }
  }
  close(fd);
  if (!problem.empty()) return std::nullopt;
  return bytes;
}

// The first MIT-MAGIC-COOKIE-1 entry for the peer and display, as libXau's best match picks it
// (the only kind of authorisation the server is offered here), wherever it stands in the file.
Authority authorityFor(const Peer& peer, int number) {
  Authority authority;
  const auto path = authorityFileName();
  if (path.empty()) return authority;
  const auto bytes = authorityBytes(path, authority.problem);
  if (!bytes) return authority;
  const std::string_view file(*bytes);
  const std::string display = std::to_string(number);
  std::size_t at = 0;
  const auto counted = [&](std::string_view& out) {
    if (at + 2 > file.size()) return false;
    const std::size_t length = (static_cast<unsigned char>(file[at]) << 8) |
                               static_cast<unsigned char>(file[at + 1]);
    at += 2;
    if (at + length > file.size()) return false;
    out = file.substr(at, length);
    at += length;
    return true;
  };
  while (at + 2 <= file.size()) {
    const std::uint16_t family = static_cast<std::uint16_t>(
        (static_cast<unsigned char>(file[at]) << 8) | static_cast<unsigned char>(file[at + 1]));
    at += 2;
    std::string_view address, entryNumber, name, data;
    if (!counted(address) || !counted(entryNumber) || !counted(name) || !counted(data)) break;
    const bool host = family == kFamilyWild || (family == peer.family && address == peer.address);
    const bool screen = entryNumber.empty() || entryNumber == display;
    if (host && screen && name == kCookieName) {
      authority.cookie = std::string(data);
      break;
    }
  }
  return authority;
}

bool sendAll(int fd, const std::string& bytes, Clock::time_point deadline) noexcept {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!ready(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Reads exactly `count` bytes: 1 done, 0 the server closed, -1 the deadline or an error.
int receiveAll(int fd, char* out, std::size_t count, Clock::time_point deadline) noexcept {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = recv(fd, out + got, count - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno == ECONNRESET) {
      return 0;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN) {
      if (!ready(fd, POLLIN, deadline)) return -1;
    } else {
      return -1;
    }
  }
  return 1;
}

std::string padded(std::string_view bytes) {
  std::string out(bytes);
  out.resize((out.size() + 3) / 4 * 4, '\0');
  return out;
}

// Asks the server for a setup on the socket and reads its answer; empty when it is a success,
// and then `answer` holds the whole of it, as the server sent it.
std::string setupProblem(int fd, const std::optional<std::string>& cookie,
                         Clock::time_point deadline, const std::string& where,
                         std::string& answer, bool& closedAtOnce) {
  const std::uint16_t one = 1;
  const bool little = *reinterpret_cast<const std::uint8_t*>(&one) == 1;
  std::string request(12, '\0');
  request[0] = little ? 'l' : 'B';
  const auto put16 = [&](std::size_t at, std::uint16_t value) {
    std::memcpy(request.data() + at, &value, 2);
  };
  put16(2, kProtocolMajor);
  put16(4, kProtocolMinor);
  if (cookie) {
    put16(6, static_cast<std::uint16_t>(kCookieName.size()));
    put16(8, static_cast<std::uint16_t>(cookie->size()));
    request += padded(kCookieName) + padded(*cookie);
  }
  if (!sendAll(fd, request, deadline)) return "the X server at " + where + " did not take the setup";
  char header[kSetupHeader];
  const int got = receiveAll(fd, header, sizeof header, deadline);
  if (got < 0) {
    return "the X server at " + where + " did not answer within " +
           std::to_string(kSetupDeadline.count()) + " ms";
  }
  closedAtOnce = got == 0;
  if (got == 0) return "the X server at " + where + " closed the connection at once";
  const auto status = static_cast<std::uint8_t>(header[0]);
  std::uint16_t major = 0, words = 0;
  std::memcpy(&major, header + 2, 2);
  std::memcpy(&words, header + 6, 2);
  const bool known = status == kSetupFailed || status == kSetupSuccess ||
                     status == kSetupAuthenticate;
  if (!known || (status == kSetupSuccess && major != kProtocolMajor)) {
    return "the X server at " + where + " answered with something that is not X11";
  }
  std::string rest(std::size_t{words} * 4, '\0');
  if (receiveAll(fd, rest.data(), rest.size(), deadline) != 1) {
    return "the X server at " + where + " answered only in part";
  }
  if (status == kSetupSuccess) {
    answer = std::string(header, sizeof header) + rest;
    return {};
  }
  const std::size_t length =
      status == kSetupFailed ? static_cast<std::uint8_t>(header[1]) : rest.find('\0');
  std::string_view reason(rest);
  reason = reason.substr(0, std::min(length, reason.size()));
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.remove_suffix(1);
  return "the X server at " + where + " refused the connection: " + quoted(reason);
}

struct SocketCloser {
  int fd;
  ~SocketCloser() {
    if (fd >= 0) close(fd);
  }
};

// XCB's connection on the socket whose setup succeeded with `answer`. XCB sets up on one end of a
// socket pair, and the server's socket then takes that end's place under the same descriptor.
// The answer is handed on only after XCB's own setup request has arrived: XCB, while it writes,
// reads whatever is there already and would take an early answer for a reply. A thread of its
// own does that handing, for the moment that xcb_connect_to_fd takes, and it is joined before
// this returns; it gives up at the deadline, closing its end, so that XCB can never wait without
// end. XCB reads exactly the answer's length, so nothing is left over or missing, and its own
// request is dropped with the pair. Null on failure, with the server's socket closed.
xcb_connection_t* connectionOn(int server, const std::string& answer, Clock::time_point deadline,
                               std::string& why) {
  const SocketCloser serverCloser{server};
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  const SocketCloser handing{pair[1]};
  fcntl(pair[1], F_SETFL, O_NONBLOCK);
  bool handed = false;
  std::thread hand;
  try {
    hand = std::thread([&] {
      char request[kSetupRequestRead];
      if (ready(pair[1], POLLIN, deadline) && recv(pair[1], request, sizeof request, 0) > 0) {
        handed = sendAll(pair[1], answer, deadline);
      }
      if (!handed) shutdown(pair[1], SHUT_RDWR);  // XCB's read ends at once
    });
  } catch (...) {
    close(pair[0]);
    why = "no thread could be had to set it up";
    return nullptr;
  }
  // XCB makes the descriptor its own (closed with the connection, or at once on failure).
  xcb_connection_t* c = xcb_connect_to_fd(pair[0], nullptr);
  hand.join();
  if (xcb_connection_has_error(c) || !handed) {
    xcb_disconnect(c);
    why = "the connection could not be set up";
    return nullptr;
  }
  if (dup3(server, xcb_get_file_descriptor(c), O_CLOEXEC) < 0) {
    xcb_disconnect(c);
    why = std::strerror(errno);
    return nullptr;
  }
  return c;
}

}  // namespace

xcb_connection_t* openDisplay(int& screen, std::string& problem) noexcept {
  try {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0) {
      problem = "no DISPLAY is set";
      return nullptr;
    }
    const std::string where = quoted(name);
    const auto display = parseDisplay(name);
    if (!display) {
      problem = "DISPLAY \"" + where + "\" is not a display name";
      return nullptr;
    }
    const auto deadline = Clock::now() + kSetupDeadline;
    std::string why;
    std::string answer;
    int first = -1;
    std::optional<Authority> authority;
    for (int attempt = 1;; ++attempt) {
      Peer peer;
      first = openSocket(*display, deadline, peer, why);
      if (first < 0) {
        problem = "no X server at " + where + " (" + why + ")";
        return nullptr;
      }
      SocketCloser closer{first};
      if (!authority) authority = authorityFor(peer, display->number);
      if (!authority->problem.empty()) {
        problem = authority->problem;
        return nullptr;
      }
      bool closedAtOnce = false;
      problem = setupProblem(first, authority->cookie, deadline, where, answer, closedAtOnce);
      if (problem.empty()) {
        closer.fd = -1;  // the connection's now, whatever becomes of it
        break;
      }
      // A server that resets as its last client leaves drops the connections that came in
      // meanwhile: once it is back, it answers.
      if (!closedAtOnce || attempt == kSetupAttempts || left(deadline) < kConnectRetry) {
        return nullptr;
      }
      std::this_thread::sleep_for(kConnectRetry);
    }
    xcb_connection_t* c = connectionOn(first, answer, Clock::now() + kSetupDeadline, why);
    if (c == nullptr) {
      problem = "the X server at " + where + " answered, but " + why;
      return nullptr;
    }
    screen = display->screen;
    return c;
  } catch (...) {
    problem = "out of memory";
    return nullptr;
  }
}

}  // namespace ttsremote::x11
