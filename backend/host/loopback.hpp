// The loopback host: the same page, policy and bridge as the window, served
// over HTTP on 127.0.0.1 for a browser on this computer (and for the tests).
// Host and Origin must name this server exactly on every request. The random
// launch token in the printed address is traded by the page for the bridge's
// key, which every call and the event stream carry in a header; no cookie is
// set, so nothing the browser sends to another port opens the bridge. There
// are no CORS headers. Every request is decided by its head alone: only a
// bridge call carrying the key has its body read (capped, and in bounded
// time); everything else is answered at the head, so others' requests, however
// many or slow, never keep the page's calls from a connection.
// Commands reach the dispatcher on the one main executor; events stream to
// the page as server-sent events.
#pragma once

#include <memory>
#include <string>

#include "core/app.hpp"
#include "base/result.hpp"

namespace orvane {

class Dispatcher;
class Executor;
struct AppConfig;

// The largest request body the bridge reads.
inline constexpr std::size_t kMaxBridgeBody = 64u << 20;

class LoopbackHost {
 public:
  // `main` runs every bridge message in turn, as the window's main thread would.
  LoopbackHost(App& app, const Dispatcher& dispatcher, const AppConfig& config, Executor& main);
  ~LoopbackHost();
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  // Binds 127.0.0.1 on `port` (0 for any free one).
  Status bind(int port);
  int port() const;
  // The address to open, carrying the launch token.
  std::string launch_address() const;
  // Serves until stop(); blocks the calling thread.
  void run();
  void stop();
  // Events to every page connected now.
  std::shared_ptr<EventSink> events() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane
