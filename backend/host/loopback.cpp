#include "host/loopback.hpp"

#include <httplib.h>
#include <sodium.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "core/dispatcher.hpp"
#include "core/executors.hpp"
#include "host/bridge.hpp"
#include "host/config.hpp"
#include "host/hosts.hpp"
#include "host/page.hpp"

namespace orvane {

namespace {

// The bridge over HTTP: calls are POSTed, events arrive as server-sent events.
// Links meant for another window open in the system's handler, as in the desktop window.
const char* const kTransport = R"JS(  var stream = null;
  function call(message) {
    return fetch("/bridge", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(message),
      credentials: "same-origin",
      cache: "no-store"
    }).then(function (response) {
      if (!response.ok) throw "The back end refused the call (HTTP " + response.status + ")";
      return response.json();
    }, function () {
      throw "The back end is not running";
    }).then(function (answer) {
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }
  function startEvents() {
    if (stream) return;
    stream = new EventSource("/bridge/events");
    stream.onmessage = function (event) {
      var message;
      try { message = JSON.parse(event.data); } catch (e) { return; }
      deliver(message.event, message.payload);
    };
  }
  function openLink(url) {
    call({ kind: "open", url: url }).catch(function () {});
  }
)JS";

bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The value of one cookie in a Cookie header.
std::string cookie_value(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(at, end - at);
    std::size_t start = part.find_first_not_of(' ');
    if (start != std::string::npos) part = part.substr(start);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    at = end + 1;
  }
  return {};
}

// One page's event stream.
struct Subscriber {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> frames;
  bool closed = false;
};

class EventHub final : public EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override {
    Json message = {{"event", event}, {"payload", payload}};
    std::string frame = "data: " + message.dump() + "\n\n";
    std::lock_guard lock(mutex_);
    for (const auto& subscriber : subscribers_) {
      std::lock_guard inner(subscriber->mutex);
      subscriber->frames.push_back(frame);
      subscriber->ready.notify_one();
    }
  }
  std::shared_ptr<Subscriber> subscribe() {
    auto subscriber = std::make_shared<Subscriber>();
    std::lock_guard lock(mutex_);
    if (closed_) subscriber->closed = true;
    subscribers_.insert(subscriber);
    return subscriber;
  }
  void unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
    std::lock_guard lock(mutex_);
    subscribers_.erase(subscriber);
  }
  void close_all() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const auto& subscriber : subscribers_) {
      std::lock_guard inner(subscriber->mutex);
      subscriber->closed = true;
      subscriber->ready.notify_one();
    }
  }

 private:
  std::mutex mutex_;
  std::set<std::shared_ptr<Subscriber>> subscribers_;
  bool closed_ = false;
};

void forbid(httplib::Response& res) {
  res.status = 403;
  res.set_content("Forbidden", "text/plain; charset=utf-8");
}

}  // namespace

struct LoopbackHost::Impl {
  App& app;
  const Dispatcher& dispatcher;
  const AppConfig& config;
  Executor& main;
  PageServer pages;
  std::shared_ptr<EventHub> hub = std::make_shared<EventHub>();
  httplib::Server server;
  std::string token = random_text(32, true);
  int port = 0;

  Impl(App& a, const Dispatcher& d, const AppConfig& c, Executor& m)
      : app(a), dispatcher(d), config(c), main(m), pages(c, page_bridge_script(std::string(kTransport) + kLinkClickRule)) {}

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string cookie_name() const { return "orvane_" + std::to_string(port); }

  // Every request: the exact Host, an Origin (when sent) of this server, and the
  // launch token's cookie, or the token itself on the page's address.
  httplib::Server::HandlerResponse check(const httplib::Request& req, httplib::Response& res) {
    common_headers(res);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    if (req.get_header_value("Host") != host || req.get_header_value_count("Host") != 1) {
      forbid(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin()) {
      forbid(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (same_secret(cookie_value(req.get_header_value("Cookie"), cookie_name()), token)) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (req.method == "GET" && (req.path == "/" || req.path == "/index.html") &&
        same_secret(req.get_param_value("token"), token)) {
      // Trade the token for a cookie the page's scripts cannot read, and drop it from the address.
      res.set_header("Set-Cookie", cookie_name() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_redirect("/", 303);
      return httplib::Server::HandlerResponse::Handled;
    }
    forbid(res);
    return httplib::Server::HandlerResponse::Handled;
  }

  static void common_headers(httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cross-Origin-Resource-Policy", "same-origin");
    res.set_header("Cross-Origin-Opener-Policy", "same-origin");
  }

  void serve_file(const httplib::Request& req, httplib::Response& res) {
    PageResponse page = pages.serve(req.path);
    res.status = page.status;
    if (!page.policy.empty()) res.set_header("Content-Security-Policy", page.policy);
    res.set_content(std::move(page.body), page.content_type.c_str());
  }

  void bridge(const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Origin") != origin() ||
        req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
      forbid(res);
      return;
    }
    if (req.body.size() > kMaxBridgeBody) {
      res.status = 413;
      res.set_content("Too large", "text/plain; charset=utf-8");
      return;
    }
    struct Answer {
      std::promise<std::pair<bool, std::string>> promise;
    };
    auto answer = std::make_shared<Answer>();
    auto future = answer->promise.get_future();
    main.post([this, body = req.body, answer]() {
      handle_bridge_message(app, dispatcher, config, body, [answer](bool ok, std::string text) {
        answer->promise.set_value({ok, std::move(text)});
      });
    });
    auto [ok, text] = future.get();
    std::string out = ok ? "{\"ok\":true,\"value\":" + text + "}" : "{\"ok\":false,\"error\":" + text + "}";
    res.set_content(out, "application/json");
  }

  void events(const httplib::Request&, httplib::Response& res) {
    auto subscriber = hub->subscribe();
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [subscriber, first = std::make_shared<bool>(true)](std::size_t, httplib::DataSink& sink) {
          std::string out;
          if (*first) {
            *first = false;
            out = "retry: 1000\n: open\n\n";
          } else {
            std::unique_lock lock(subscriber->mutex);
            subscriber->ready.wait_for(lock, std::chrono::seconds(15),
                                       [&] { return subscriber->closed || !subscriber->frames.empty(); });
            if (subscriber->closed) {
              sink.done();
              return true;
            }
            if (subscriber->frames.empty()) out = ": keep-alive\n\n";
            while (!subscriber->frames.empty()) {
              out += subscriber->frames.front();
              subscriber->frames.pop_front();
            }
          }
          return sink.write(out.data(), out.size());
        },
        [hub = hub, subscriber](bool) { hub->unsubscribe(subscriber); });
  }
};

LoopbackHost::LoopbackHost(App& app, const Dispatcher& dispatcher, const AppConfig& config, Executor& main)
    : impl_(std::make_unique<Impl>(app, dispatcher, config, main)) {
  Impl& impl = *impl_;
  // Each open event stream and each waiting command holds a thread.
  impl.server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  impl.server.set_payload_max_length(kMaxBridgeBody);
  // Small answers go out at once, not after a delayed acknowledgement.
  impl.server.set_tcp_nodelay(true);
  impl.server.set_keep_alive_timeout(30);
  impl.server.set_keep_alive_max_count(10000);
  impl.server.set_pre_routing_handler(
      [&impl](const httplib::Request& req, httplib::Response& res) { return impl.check(req, res); });
  impl.server.Post("/bridge", [&impl](const httplib::Request& req, httplib::Response& res) { impl.bridge(req, res); });
  impl.server.Get("/bridge/events",
                  [&impl](const httplib::Request& req, httplib::Response& res) { impl.events(req, res); });
  impl.server.Get(".*", [&impl](const httplib::Request& req, httplib::Response& res) { impl.serve_file(req, res); });
}

LoopbackHost::~LoopbackHost() { stop(); }

Status LoopbackHost::bind(int port) {
  if (port == 0) {
    int bound = impl_->server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return fail("Could not listen on 127.0.0.1");
    impl_->port = bound;
  } else {
    if (!impl_->server.bind_to_port("127.0.0.1", port)) {
      return fail("Could not listen on 127.0.0.1:" + std::to_string(port));
    }
    impl_->port = port;
  }
  return {};
}

int LoopbackHost::port() const { return impl_->port; }

std::string LoopbackHost::launch_address() const { return impl_->origin() + "/?token=" + impl_->token; }

void LoopbackHost::run() { impl_->server.listen_after_bind(); }

void LoopbackHost::stop() {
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
