// Raw loopback connections for the server tests: what a well-behaved client would never send.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::testing {

// A TCP connection to 127.0.0.1:`port` (the test fails when it cannot connect).
inline int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

inline bool send_text(int fd, std::string_view text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Everything the server sends until it closes, read for at most `bound`; "<open>" if it never
// closed. A reset ends the reading like a close.
inline std::string read_until_closed(int fd, std::chrono::milliseconds bound) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return "<open>";
}

// How far a body of `total` bytes got before the server would take no more.
struct Pushed {
  std::size_t sent = 0;
  // The server closed or reset the connection (rather than the time running out).
  bool ended = false;
};

// Sends up to `total` body bytes as fast as the server takes them, for at most `bound`.
inline Pushed push_body(int fd, std::size_t total, std::chrono::milliseconds bound) {
  Pushed out;
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  static const std::string chunk(64 * 1024, 'x');
  const auto end = std::chrono::steady_clock::now() + bound;
  while (out.sent < total && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    if (p.revents & (POLLERR | POLLHUP)) {
      out.ended = true;
      break;
    }
    ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), total - out.sent), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) {
      out.ended = true;
      break;
    }
    out.sent += static_cast<std::size_t>(n);
  }
  ::fcntl(fd, F_SETFL, flags);
  return out;
}

// Lets this process hold as many sockets as it is allowed; returns how many that is.
inline std::size_t raise_open_file_limit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace orvane::testing
