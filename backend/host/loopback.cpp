#include "host/loopback.hpp"

#include <sodium.h>

#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "core/dispatcher.hpp"
#include "core/executors.hpp"
#include "core/json.hpp"
#include "core/loopback_server.hpp"
#include "host/bridge.hpp"
#include "host/config.hpp"
#include "host/hosts.hpp"
#include "host/page.hpp"

namespace orvane {

namespace {

// The bridge over HTTP. The launch token in the page's address is traded once for the
// bridge's key, which the page keeps in storage of its own origin (its port included)
// and sends as a header on every call and on the event stream; the browser sends nothing
// by itself that opens the bridge, so a server on another port learns nothing of use.
// Links meant for another window open in the system's handler, as in the desktop window.
const char* const kTransport = R"JS(  var KEY = "orvane-bridge-key";
  var streaming = false;
  function kept() {
    try { return sessionStorage.getItem(KEY); } catch (e) { return null; }
  }
  function send(path, headers, message) {
    var request = { method: "POST", headers: headers, credentials: "omit", cache: "no-store" };
    if (message !== undefined) {
      headers["Content-Type"] = "application/json";
      request.body = typeof message === "string" ? message : JSON.stringify(message);
    }
    return fetch(path, request).then(function (response) {
      if (!response.ok) throw "The back end refused the call (HTTP " + response.status + ")";
      return response.json();
    }, function () {
      throw "The back end is not running";
    });
  }
  var key = (function () {
    var launch = new URLSearchParams(location.search).get("token");
    if (!launch) {
      var held = kept();
      return held ? Promise.resolve(held) : Promise.reject("Open the address the program printed to reach the back end");
    }
    // The token leaves the address before anything else can see it.
    history.replaceState(history.state, "", location.pathname + location.hash);
    return send("/bridge/key", { "X-Orvane-Token": launch }).then(function (answer) {
      try { sessionStorage.setItem(KEY, answer.key); } catch (e) {}
      return answer.key;
    }, function (error) {
      var held = kept();
      if (held) return held;
      throw error;
    });
  })();
  key.catch(function () {});
  function call(message) {
    return key.then(function (k) { return send("/bridge", { "X-Orvane-Key": k }, message); }).then(function (answer) {
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }
  // Server-sent events read from a fetch, so the stream carries the key as a header too.
  function startEvents() {
    if (streaming) return;
    streaming = true;
    key.then(function (k) {
      function open() {
        fetch("/bridge/events", { headers: { "X-Orvane-Key": k }, credentials: "omit", cache: "no-store" }).then(function (response) {
          if (!response.ok || !response.body) return false;
          var reader = response.body.getReader();
          var decoder = new TextDecoder();
          var buffered = "";
          function pump() {
            return reader.read().then(function (chunk) {
              if (chunk.done) return true;
              buffered += decoder.decode(chunk.value, { stream: true });
              for (var at = buffered.indexOf("\n\n"); at >= 0; at = buffered.indexOf("\n\n")) {
                buffered.slice(0, at).split("\n").forEach(function (line) {
                  if (line.slice(0, 6) !== "data: ") return;
                  var message;
                  try { message = JSON.parse(line.slice(6)); } catch (e) { return; }
                  deliver(message.event, message.payload);
                });
                buffered = buffered.slice(at + 2);
              }
              return pump();
            });
          }
          return pump();
        }).catch(function () { return true; }).then(function (again) {
          if (again) setTimeout(open, 1000);
        });
      }
      open();
    }, function () {});
  }
  function openLink(url) {
    call({ kind: "open", url: url }).catch(function () {});
  }
)JS";

constexpr const char* kKeyHeader = "X-Orvane-Key";
constexpr const char* kTokenHeader = "X-Orvane-Token";
constexpr auto kKeepAlive = std::chrono::seconds(15);

bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// True for a JSON media type exactly, parameters allowed ("application/json; charset=utf-8").
bool is_json_type(std::string_view type) {
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  static constexpr std::string_view json = "application/json";
  if (type.size() != json.size()) return false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(type[i])) != json[i]) return false;
  }
  return true;
}

// True when Accept-Encoding names brotli with a weight above zero.
bool takes_brotli(std::string_view accepted) {
  while (!accepted.empty()) {
    std::size_t comma = accepted.find(',');
    std::string_view item = accepted.substr(0, comma);
    accepted = comma == std::string_view::npos ? std::string_view() : accepted.substr(comma + 1);
    std::string_view name = item.substr(0, item.find(';'));
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name != "br") continue;
    std::size_t q = item.find("q=");
    if (q == std::string_view::npos) return true;
    std::string weight(item.substr(q + 2));
    return std::strtod(weight.c_str(), nullptr) > 0;
  }
  return false;
}

// The open event streams.
class EventHub final : public EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override {
    Json message = {{"event", event}, {"payload", payload}};
    send("data: " + message.dump() + "\n\n");
  }
  void send(const std::string& frame) {
    std::lock_guard lock(mutex_);
    for (const auto& stream : streams_) stream->push(frame);
  }
  void subscribe(const std::shared_ptr<ResponseStream>& stream) {
    std::lock_guard lock(mutex_);
    if (closed_) return stream->close();
    stream->push("retry: 1000\n: open\n\n");
    streams_.insert(stream);
  }
  void unsubscribe(const std::shared_ptr<ResponseStream>& stream) {
    std::lock_guard lock(mutex_);
    streams_.erase(stream);
  }
  void close_all() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const auto& stream : streams_) stream->close();
    streams_.clear();
  }

 private:
  std::mutex mutex_;
  std::set<std::shared_ptr<ResponseStream>> streams_;
  bool closed_ = false;
};

HttpResponse plain(int status, const char* text) { return HttpResponse(status, "text/plain; charset=utf-8", text); }

}  // namespace

struct LoopbackHost::Impl {
  App& app;
  const Dispatcher& dispatcher;
  const AppConfig& config;
  Executor& main;
  PageServer pages;
  std::shared_ptr<EventHub> hub = std::make_shared<EventHub>();
  // Printed in the launch address only; traded for `key`, which is never in an address.
  std::string token = random_text(32, true);
  std::string key = random_text(32, true);
  LoopbackServer server;
  int port = 0;
  // A comment on every stream now and then, so a stream whose page has gone is noticed.
  std::mutex ticking;
  std::condition_variable tick;
  bool stopped = false;
  std::thread ticker;

  Impl(App& a, const Dispatcher& d, const AppConfig& c, Executor& m)
      : app(a),
        dispatcher(d),
        config(c),
        main(m),
        pages(c, page_bridge_script(std::string(kTransport) + kLinkClickRule)),
        server([this](HttpRequest& request, Responder responder) { handle(request, std::move(responder)); },
               LoopbackServerOptions{}, [this](const HttpRequest& request) { return head(request); }) {}

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  static void common_headers(HttpResponse& res) {
    for (auto [name, value] : {std::pair{"Cache-Control", "no-store"}, std::pair{"X-Content-Type-Options", "nosniff"},
                               std::pair{"X-Frame-Options", "DENY"}, std::pair{"Referrer-Policy", "no-referrer"},
                               std::pair{"Cross-Origin-Resource-Policy", "same-origin"},
                               std::pair{"Cross-Origin-Opener-Policy", "same-origin"}}) {
      res.headers.emplace_back(name, value);
    }
  }

  // The body of a bridge call, whose head has already proved it.
  void handle(HttpRequest& req, const Responder& responder) {
    if (req.path == "/bridge") return bridge(req, responder);
    HttpResponse res = plain(404, "Not found");
    common_headers(res);
    responder.send(std::move(res));
  }

  bool keyed(const HttpRequest& req) const {
    return req.header_count(kKeyHeader) == 1 && same_secret(req.header(kKeyHeader), key);
  }

  // Exactly one Host naming this server, at most one Origin and that of this server.
  bool addressed_here(const HttpRequest& req) const {
    return req.header_count("Host") == 1 && req.header("Host") == "127.0.0.1:" + std::to_string(port) &&
           req.header_count("Origin") <= 1 && (req.header_count("Origin") == 0 || req.header("Origin") == origin());
  }

  // Every request, from its head alone. Files are served to any request addressed here; the
  // bridge wants its key besides, and only a bridge call with the key has its body read.
  HeadVerdict head(const HttpRequest& req) {
    HeadVerdict verdict;
    if (req.path == "/bridge" && req.method == "POST" && addressed_here(req) && req.header("Origin") == origin() &&
        is_json_type(req.header("Content-Type")) && keyed(req)) {
      verdict.trusted = true;
      verdict.body_limit = kMaxBridgeBody;
      return verdict;
    }
    HttpResponse res = answer(req, verdict.trusted);
    common_headers(res);
    verdict.answer = std::move(res);
    return verdict;
  }

  // What a head gets that brings no bridge call to read; `trusted` once it proved itself.
  HttpResponse answer(const HttpRequest& req, bool& trusted) {
    if (!addressed_here(req)) return plain(403, "Forbidden");
    const bool get = req.method == "GET" || req.method == "HEAD";
    if (req.path == "/bridge" || req.path == "/bridge/key") {
      if (req.method != "POST") return plain(405, "Method not allowed");
      if (req.path == "/bridge/key" && req.header("Origin") == origin()) return trade(req, trusted);
      return plain(403, "Forbidden");
    }
    if (req.path == "/bridge/events") {
      if (!get) return plain(405, "Method not allowed");
      if (!keyed(req)) return plain(403, "Forbidden");
      trusted = true;
      HttpResponse res;
      res.headers = {{"Content-Type", "text/event-stream"}, {"X-Accel-Buffering", "no"}};
      auto held = std::make_shared<std::weak_ptr<ResponseStream>>();
      res.opened = [hub = hub, held](std::shared_ptr<ResponseStream> stream) {
        *held = stream;
        hub->subscribe(stream);
      };
      res.closed = [hub = hub, held] {
        if (auto stream = held->lock()) hub->unsubscribe(stream);
      };
      return res;
    }
    if (!get) return plain(405, "Method not allowed");
    return serve_file(req);
  }

  // The launch token, sent as a header, for the bridge's key. The Origin check keeps other
  // sites out, and a browser sends no such header across sites without asking first.
  HttpResponse trade(const HttpRequest& req, bool& trusted) {
    if (req.header_count(kTokenHeader) != 1 || !same_secret(req.header(kTokenHeader), token)) {
      return plain(403, "Forbidden");
    }
    trusted = true;
    return HttpResponse(200, "application/json", Json{{"key", key}}.dump());
  }

  HttpResponse serve_file(const HttpRequest& req) {
    const bool brotli = takes_brotli(req.header("Accept-Encoding"));
    PageResponse page = pages.serve(req.path, brotli);
    HttpResponse res;
    res.status = page.status;
    res.headers.emplace_back("Content-Type", page.content_type);
    if (!page.policy.empty()) res.headers.emplace_back("Content-Security-Policy", page.policy);
    if (!page.encoding.empty()) res.headers.emplace_back("Content-Encoding", std::string(page.encoding));
    if (page.status == 200 && req.path != "/favicon.ico") res.headers.emplace_back("Vary", "Accept-Encoding");
    if (page.kept.data()) {
      res.body.emplace_back(page.kept);
    } else {
      res.body.emplace_back(std::move(page.body));
    }
    return res;
  }

  // The message runs on the main executor; its answer goes out in three pieces, the
  // answer's own text among them, never copied to wrap it.
  void bridge(HttpRequest& req, const Responder& responder) {
    // Only what outlives the host is taken along: a message still queued when it stops runs safely.
    main.post([&app = app, &dispatcher = dispatcher, &config = config, body = std::move(req.body), responder]() {
      handle_bridge_message(app, dispatcher, config, body, [responder](bool ok, std::string text) {
        HttpResponse res;
        res.headers.emplace_back("Content-Type", "application/json");
        common_headers(res);
        res.body.emplace_back(std::string_view(ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":"));
        res.body.emplace_back(std::move(text));
        res.body.emplace_back(std::string_view("}"));
        responder.send(std::move(res));
      });
    });
  }
};

LoopbackHost::LoopbackHost(App& app, const Dispatcher& dispatcher, const AppConfig& config, Executor& main)
    : impl_(std::make_unique<Impl>(app, dispatcher, config, main)) {}

LoopbackHost::~LoopbackHost() {
  stop();
  if (impl_->ticker.joinable()) impl_->ticker.join();
}

Status LoopbackHost::bind(int port) {
  Status bound = impl_->server.bind(port);
  if (bound) impl_->port = impl_->server.port();
  return bound;
}

int LoopbackHost::port() const { return impl_->port; }

std::string LoopbackHost::launch_address() const { return impl_->origin() + "/?token=" + impl_->token; }

void LoopbackHost::run() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.ticking);
    if (!impl.stopped && !impl.ticker.joinable()) {
      impl.ticker = std::thread([&impl] {
        std::unique_lock lock(impl.ticking);
        while (!impl.tick.wait_for(lock, kKeepAlive, [&] { return impl.stopped; })) impl.hub->send(": keep-alive\n\n");
      });
    }
  }
  impl.server.run();
}

void LoopbackHost::stop() {
  {
    std::lock_guard lock(impl_->ticking);
    impl_->stopped = true;
    impl_->tick.notify_all();
  }
  impl_->hub->close_all();
  impl_->server.stop();
}

std::shared_ptr<EventSink> LoopbackHost::events() const { return impl_->hub; }

}  // namespace orvane

namespace orvane {

int run_loopback_host(App& app, const Dispatcher& dispatcher, const AppConfig& config, const HostOptions& options,
                      const std::vector<SetupStep>& setup_steps) {
  // The one main executor: bridge messages and setup steps run here in turn.
  ThreadPool main("main", 1);
  LoopbackHost host(app, dispatcher, config, main);
  Status bound = host.bind(options.port);
  // A copy restarting on a fixed port waits a moment for the old copy to let go of it.
  for (int tries = 0; !bound && options.port != 0 && tries < 50; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bound = host.bind(options.port);
  }
  if (!bound) {
    std::fprintf(stderr, "error while running %s: %s\n", config.product_name.c_str(), bound.error().c_str());
    return 1;
  }
  app.events = host.events();
  std::promise<void> ready;
  main.post([&] {
    for (const auto& step : setup_steps) step(app);
    ready.set_value();
  });
  ready.get_future().wait();
  std::printf("Open %s in a browser on this computer.\n", host.launch_address().c_str());
  std::fflush(stdout);
  host.run();
  return 0;
}

}  // namespace orvane
