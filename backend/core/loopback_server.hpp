// A small event-driven HTTP/1.1 server on 127.0.0.1, shared by the loopback
// host and the Teams receiver. One thread polls every connection, so a
// connection costs a socket, not a worker: a peer that never finishes its
// request holds nothing anyone else waits for. A connection that has not sent
// its whole request head in time is closed, however slowly it drips bytes, and
// so is one whose body has not arrived in time. An optional head check decides
// from the head alone whether a request's body is read at all; requests that
// have not proved who sent them are capped, so a proven one always finds room.
// Handlers run on the polling thread and must not block; an answer that needs
// other work is sent later, from any thread, through the request's Responder.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace orvane {

struct HttpRequest {
  std::string method;
  // The path as received: no percent-decoding, without the query.
  std::string path;
  // Every header in the order sent; a repeated header appears once per line.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The body was longer than the part kept.
  bool body_cut = false;

  // How many lines carry this header (names without regard to case).
  std::size_t header_count(std::string_view name) const;
  // The first value of the header, or empty.
  std::string header(std::string_view name) const;
};

// An event stream's outgoing side: text pushed from any thread goes out as it comes.
class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  virtual void push(std::string text) = 0;
  // Ends the response once what was pushed has gone out.
  virtual void close() = 0;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  // The body in pieces, sent one after another without being joined; a view must
  // outlive the response (static data).
  std::vector<std::variant<std::string, std::string_view>> body;
  // Set for a streamed response: called once the stream is open, with the stream to push
  // to, and `body` is ignored. `closed` runs when the connection ends.
  std::function<void(std::shared_ptr<ResponseStream>)> opened;
  std::function<void()> closed;

  HttpResponse() = default;
  HttpResponse(int code, std::string content_type, std::string text) : status(code) {
    headers.emplace_back("Content-Type", std::move(content_type));
    body.emplace_back(std::move(text));
  }
};

// Sends a request's one answer; from any thread, at most once (later calls do nothing).
class Responder {
 public:
  struct State;
  explicit Responder(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void send(HttpResponse response) const;

 private:
  std::shared_ptr<State> state_;
};

// What a request's head earns, decided before any of its body is read.
struct HeadVerdict {
  // Set: the answer, sent at once. The body is never read; a connection with body still
  // to come is closed after the answer.
  std::optional<HttpResponse> answer;
  // The most body bytes the request may bring; a longer one is answered 413.
  std::size_t body_limit = 0;
  // The head proves who sent it: the request never counts among the strangers.
  bool trusted = false;
};

struct LoopbackServerOptions {
  // Bytes of a body that are kept; the rest is read and dropped (HttpRequest::body_cut).
  std::size_t body_kept = 64u << 20;
  // A body longer than this is answered 413 at once (without a head check; with one, its verdict's).
  std::size_t body_limit = 64u << 20;
  // The time a new connection has to send its whole request head.
  std::chrono::milliseconds first_head{5000};
  // The time an idle keep-alive connection has to send its next whole head; when many
  // connections are waiting, `first_head` applies to them all.
  std::chrono::milliseconds next_head{30000};
  // The time a body has to arrive once its head has: this much, and a second more for each
  // MiB it may hold. Past it the connection is closed, unanswered.
  std::chrono::milliseconds body_time{10000};
  // Requests under way at once that their head did not prove; past it a stranger is
  // answered 503 at its head, so a proven request always finds room.
  std::size_t most_strangers = 64;
  // Seconds without any traffic after which a connection in the middle of a request is closed.
  unsigned inactivity_seconds = 60;
  // Every answer closes its connection.
  bool close_after_reply = false;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(HttpRequest&, Responder)>;
  // Sees each request as soon as its head is in (`body` still empty), on the polling thread.
  using HeadCheck = std::function<HeadVerdict(const HttpRequest&)>;
  // `handler` gets each request whose head check (when there is one) gave no answer, body read.
  LoopbackServer(Handler handler, LoopbackServerOptions options = {}, HeadCheck check = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds and listens on 127.0.0.1 at `port` (0: any free port). Only SO_REUSEADDR is set,
  // so a second copy of the program cannot share the port.
  Status bind(int port);
  int port() const;
  // Serves until stop(); blocks the calling thread. Returns at once when not bound or stopped.
  void run();
  // Ends run() from any thread; safe before run() starts.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane
