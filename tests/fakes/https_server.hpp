// A loopback HTTPS server for the back end's tests. It makes a certificate
// authority of its own when it starts (the client trusts it as an extra root;
// verification is never switched off), listens on 127.0.0.1 only, and answers
// each path from a script: statuses, bodies, delays, stalls and cut-off bodies.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/http.hpp"

namespace orvane::testing {

// One scripted answer.
struct ScriptedAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  HttpHeaders headers;
  // Waits this long before answering at all.
  std::chrono::milliseconds delay{0};
  // Sends this many bytes of the body, then nothing more until the server stops.
  std::optional<std::size_t> stall_after;
  // Sends this many bytes of the body (announcing the whole length), then closes the connection.
  std::optional<std::size_t> cut_after;
};

// A request as the server received it; header names in lower case.
struct ReceivedRequest {
  std::string method;
  std::string path;
  HttpHeaders headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

class TestHttpsServer {
 public:
  TestHttpsServer();  // starts listening on a free port
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  // "https://127.0.0.1:<port>" followed by the path.
  std::string url(std::string_view path) const;
  // The test authority's certificate, to trust as an extra root.
  const std::string& root_pem() const { return root_pem_; }

  // Adds an answer for a path (any method). Answers are used in order; the last one repeats.
  // A path with no answer gets 404.
  void on(const std::string& path, ScriptedAnswer answer);
  void on(const std::string& path, int status, std::string body = {});

  std::vector<ReceivedRequest> received() const;
  // How many requests reached the path.
  std::size_t hits(std::string_view path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string root_pem_;
};

// A loopback port with nothing listening on it.
int closed_port();

}  // namespace orvane::testing
