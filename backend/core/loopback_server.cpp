#include "core/loopback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;

// Past this many connections waiting for a head, each gets only the first head's time,
// and past the cap the longest-waiting is closed to make room.
constexpr std::size_t kCrowded = 16;
constexpr std::size_t kMostWaiting = 256;
constexpr unsigned kMostConnections = 1024;
constexpr auto kWatchTick = std::chrono::milliseconds(200);

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::size_t HttpRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }));
}

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return {};
}

struct Responder::State {
  std::mutex mutex;
  MHD_Connection* connection = nullptr;
  std::optional<HttpResponse> ready;
  bool suspended = false;
  bool finished = false;
};

void Responder::send(HttpResponse response) const {
  std::lock_guard lock(state_->mutex);
  if (state_->finished || state_->ready) return;
  state_->ready = std::move(response);
  if (state_->suspended) {
    state_->suspended = false;
    MHD_resume_connection(state_->connection);
  }
}

namespace {

class Stream final : public ResponseStream {
 public:
  explicit Stream(MHD_Connection* connection) : connection_(connection) {}
  void push(std::string text) override {
    std::lock_guard lock(mutex_);
    if (gone_ || closed_) return;
    pending_ += text;
    wake();
  }
  void close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake();
  }
  // The content reader: what is pending, or the connection rests until there is more.
  ssize_t read(char* buffer, std::size_t most) {
    std::lock_guard lock(mutex_);
    if (!pending_.empty()) {
      std::size_t n = std::min(most, pending_.size());
      std::memcpy(buffer, pending_.data(), n);
      pending_.erase(0, n);
      return static_cast<ssize_t>(n);
    }
    if (closed_ || gone_) return MHD_CONTENT_READER_END_OF_STREAM;
    suspended_ = true;
    MHD_suspend_connection(connection_);
    return 0;
  }
  void gone() {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }

 private:
  void wake() {
    if (suspended_ && !gone_) {
      suspended_ = false;
      MHD_resume_connection(connection_);
    }
  }
  std::mutex mutex_;
  MHD_Connection* connection_;
  std::string pending_;
  bool closed_ = false, gone_ = false, suspended_ = false;
};

struct StreamHolder {
  std::shared_ptr<Stream> stream;
  std::function<void()> closed;
};

struct Pieces {
  std::vector<std::variant<std::string, std::string_view>> parts;
  std::vector<MHD_IoVec> iov;
};

// One request on its way through the server.
struct Exchange {
  HttpRequest request;
  std::shared_ptr<Responder::State> state = std::make_shared<Responder::State>();
  std::size_t received = 0;
  std::size_t body_limit = 0;
  // The head's answer to a request without a body, sent once the request is complete.
  std::optional<HttpResponse> at_head;
  bool dispatched = false;
  bool answered = false;
};

// Where a connection is: waiting for a head, reading a body, or answering.
enum class Phase { head, body, answer };

// What the watchdog knows of one connection.
struct Tracked {
  int fd = -1;
  // Waiting: since it opened or last answered.
  Clock::time_point since;
  // Reading a body: when the whole of it is due.
  Clock::time_point body_due;
  Phase phase = Phase::head;
  bool trusted = false;
  bool served_one = false;
  bool cut = false;

  bool stranger() const { return phase != Phase::head && !trusted && !cut; }
};

// The time a body may take: the base, and a second more a MiB.
std::chrono::milliseconds body_allowance(std::chrono::milliseconds base, std::size_t bytes) {
  return base + std::chrono::seconds(bytes >> 20);
}

HttpResponse busy() {
  HttpResponse res(503, "text/plain; charset=utf-8", "Busy");
  res.headers.emplace_back("Connection", "close");
  return res;
}

}  // namespace

struct LoopbackServer::Impl {
  Handler handler;
  LoopbackServerOptions options;
  HeadCheck check;
  int listen_fd = -1;
  int port = 0;
  MHD_Daemon* daemon = nullptr;

  std::mutex run_mutex;
  std::condition_variable run_wake;
  bool stop_requested = false;
  bool running = false;
  std::atomic<bool> stopping{false};

  std::mutex track_mutex;
  std::unordered_map<MHD_Connection*, Tracked> tracked;
  // Requests and streams that may be resting, so stopping can wake them.
  std::vector<std::weak_ptr<Responder::State>> resting;
  std::vector<std::weak_ptr<Stream>> streams;

  Impl(Handler h, LoopbackServerOptions o, HeadCheck c) : handler(std::move(h)), options(o), check(std::move(c)) {}

  // The watchdog's rule: a connection waiting for a head, or for the rest of a body, past
  // its time is shut, which ends it on the polling thread as if the peer had gone.
  void watch(Clock::time_point now) {
    std::lock_guard lock(track_mutex);
    std::size_t waiting = 0;
    for (const auto& [c, t] : tracked) waiting += t.phase == Phase::head && !t.cut;
    const bool crowded = waiting > kCrowded;
    for (auto& [c, t] : tracked) {
      if (t.cut) continue;
      if (t.phase == Phase::body) {
        if (now > t.body_due) cut(t);
        continue;
      }
      if (t.phase != Phase::head) continue;
      auto allowed = (!t.served_one || crowded) ? options.first_head : options.next_head;
      if (now - t.since > allowed) cut(t);
    }
  }

  static void cut(Tracked& t) {
    ::shutdown(t.fd, SHUT_RDWR);
    t.cut = true;
  }

  // A new connection: when too many are waiting, the one waiting longest goes.
  void started(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    std::lock_guard lock(track_mutex);
    tracked[connection] = Tracked{info ? info->connect_fd : -1, Clock::now()};
    std::size_t waiting = 0;
    Tracked* oldest = nullptr;
    for (auto& [c, t] : tracked) {
      if (t.phase != Phase::head || t.cut) continue;
      ++waiting;
      if (!oldest || t.since < oldest->since) oldest = &t;
    }
    if (waiting > kMostWaiting && oldest) cut(*oldest);
  }

  // A head is in: false when strangers already fill their room and this one is not trusted.
  // Otherwise the connection reads its body (due by `body_due`) or goes straight to its answer.
  bool admit(MHD_Connection* connection, bool trusted, bool reads_body, Clock::time_point body_due) {
    std::lock_guard lock(track_mutex);
    auto found = tracked.find(connection);
    if (!trusted) {
      std::size_t strangers = 0;
      for (const auto& [c, t] : tracked) strangers += c != connection && t.stranger();
      if (strangers >= options.most_strangers) return false;
    }
    if (found == tracked.end()) return true;
    found->second.trusted = trusted;
    found->second.phase = reads_body ? Phase::body : Phase::answer;
    found->second.body_due = body_due;
    return true;
  }

  void set_phase(MHD_Connection* connection, Phase phase) {
    std::lock_guard lock(track_mutex);
    auto found = tracked.find(connection);
    if (found == tracked.end()) return;
    found->second.phase = phase;
    if (phase == Phase::head) {
      found->second.trusted = false;
      found->second.served_one = true;
      found->second.since = Clock::now();
    }
  }

  MHD_Result queue(MHD_Connection* connection, Exchange& exchange, HttpResponse response) {
    exchange.answered = true;
    MHD_Response* reply = nullptr;
    std::shared_ptr<Stream> stream;
    if (response.opened) {
      stream = std::make_shared<Stream>(connection);
      auto* holder = new StreamHolder{stream, std::move(response.closed)};
      reply = MHD_create_response_from_callback(
          MHD_SIZE_UNKNOWN, 16 * 1024,
          [](void* cls, uint64_t, char* buffer, size_t most) -> ssize_t {
            return static_cast<StreamHolder*>(cls)->stream->read(buffer, most);
          },
          holder,
          [](void* cls) {
            auto* held = static_cast<StreamHolder*>(cls);
            held->stream->gone();
            if (held->closed) held->closed();
            delete held;
          });
      std::lock_guard lock(track_mutex);
      streams.push_back(stream);
    } else {
      auto* pieces = new Pieces{std::move(response.body), {}};
      for (const auto& part : pieces->parts) {
        std::string_view view = std::visit([](const auto& p) { return std::string_view(p); }, part);
        if (!view.empty()) pieces->iov.push_back(MHD_IoVec{view.data(), view.size()});
      }
      if (pieces->iov.empty()) {
        delete pieces;
        reply = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
      } else {
        reply = MHD_create_response_from_iovec(pieces->iov.data(), static_cast<unsigned>(pieces->iov.size()),
                                               [](void* cls) { delete static_cast<Pieces*>(cls); }, pieces);
        if (!reply) delete pieces;
      }
    }
    if (!reply) return MHD_NO;
    for (const auto& [name, value] : response.headers) MHD_add_response_header(reply, name.c_str(), value.c_str());
    const bool closes = std::any_of(response.headers.begin(), response.headers.end(),
                                    [](const auto& h) { return same_name(h.first, "Connection"); });
    if (options.close_after_reply && !closes) MHD_add_response_header(reply, "Connection", "close");
    MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), reply);
    MHD_destroy_response(reply);
    if (stream && response.opened) response.opened(stream);
    return queued;
  }

  MHD_Result access(MHD_Connection* connection, const char* url, const char* method, const char* data,
                    size_t* size, void** context) {
    auto* exchange = static_cast<Exchange*>(*context);
    if (!exchange) {
      exchange = new Exchange;
      *context = exchange;
      exchange->state->connection = connection;
      exchange->request.method = method;
      exchange->request.path = url;
      MHD_get_connection_values(
          connection, MHD_HEADER_KIND,
          [](void* cls, MHD_ValueKind, const char* key, const char* value) {
            static_cast<HttpRequest*>(cls)->headers.emplace_back(key, value ? value : "");
            return MHD_YES;
          },
          &exchange->request);
      return head(connection, *exchange);
    }
    if (*size != 0) {
      const std::size_t n = *size;
      *size = 0;
      if (exchange->answered) return MHD_YES;
      exchange->received += n;
      if (exchange->received > exchange->body_limit) {
        return queue(connection, *exchange, HttpResponse(413, "text/plain; charset=utf-8", "Too large"));
      }
      auto& body = exchange->request.body;
      std::size_t keep = std::min(n, options.body_kept - std::min(options.body_kept, body.size()));
      if (keep < n) exchange->request.body_cut = true;
      if (body.empty()) {
        std::string length = exchange->request.header("Content-Length");
        if (!length.empty()) body.reserve(std::min<std::size_t>(std::strtoull(length.c_str(), nullptr, 10), options.body_kept));
      }
      body.append(data, keep);
      return MHD_YES;
    }
    if (exchange->answered) return MHD_YES;
    if (exchange->at_head) {
      HttpResponse response = std::move(*exchange->at_head);
      exchange->at_head.reset();
      return queue(connection, *exchange, std::move(response));
    }
    if (!exchange->dispatched) {
      exchange->dispatched = true;
      set_phase(connection, Phase::answer);
      handler(exchange->request, Responder(exchange->state));
    }
    std::unique_lock lock(exchange->state->mutex);
    if (exchange->state->ready) {
      HttpResponse response = std::move(*exchange->state->ready);
      lock.unlock();
      return queue(connection, *exchange, std::move(response));
    }
    if (stopping) {
      lock.unlock();
      return queue(connection, *exchange, HttpResponse(503, "text/plain; charset=utf-8", "Stopping"));
    }
    exchange->state->suspended = true;
    MHD_suspend_connection(connection);
    lock.unlock();
    std::lock_guard track(track_mutex);
    resting.push_back(exchange->state);
    return MHD_YES;
  }

  // The head alone decides: an answer now (the body, if any, is never read), a refusal of a
  // body too long, or the body read within its time.
  MHD_Result head(MHD_Connection* connection, Exchange& exchange) {
    HeadVerdict verdict;
    verdict.body_limit = options.body_limit;
    if (check) verdict = check(exchange.request);
    exchange.body_limit = verdict.body_limit;
    // A body's declared length, or for one sent in chunks the most it may hold.
    const std::string length = exchange.request.header("Content-Length");
    const bool chunked = exchange.request.header_count("Transfer-Encoding") != 0;
    const std::size_t declared = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
    const bool too_long = declared > verdict.body_limit;
    const bool reads_body = !verdict.answer && !too_long && (declared > 0 || chunked);
    const auto due = Clock::now() + body_allowance(options.body_time, chunked ? verdict.body_limit : declared);
    if (!admit(connection, verdict.trusted, reads_body, due)) return queue(connection, exchange, busy());
    if (verdict.answer) {
      // Answered before the request is complete, the connection would close: only a body
      // that is not to be read is worth that.
      if (!reads_body && declared == 0 && !chunked) {
        exchange.at_head = std::move(verdict.answer);
        return MHD_YES;
      }
      return queue(connection, exchange, std::move(*verdict.answer));
    }
    if (too_long) return queue(connection, exchange, HttpResponse(413, "text/plain; charset=utf-8", "Too large"));
    return MHD_YES;
  }

  void completed(MHD_Connection* connection, void** context) {
    if (auto* exchange = static_cast<Exchange*>(*context)) {
      {
        std::lock_guard lock(exchange->state->mutex);
        exchange->state->finished = true;
      }
      delete exchange;
      *context = nullptr;
    }
    set_phase(connection, Phase::head);
  }

  void noted(MHD_Connection* connection, MHD_ConnectionNotificationCode code) {
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      started(connection);
    } else {
      std::lock_guard lock(track_mutex);
      tracked.erase(connection);
    }
  }

  // Wakes every resting request and stream so the daemon can end them.
  void wake_all() {
    std::vector<std::shared_ptr<Responder::State>> states;
    std::vector<std::shared_ptr<Stream>> open;
    {
      std::lock_guard lock(track_mutex);
      for (auto& w : resting) {
        if (auto s = w.lock()) states.push_back(std::move(s));
      }
      for (auto& w : streams) {
        if (auto s = w.lock()) open.push_back(std::move(s));
      }
    }
    for (auto& stream : open) stream->close();
    for (auto& state : states) {
      std::lock_guard lock(state->mutex);
      if (state->suspended && !state->finished) {
        state->suspended = false;
        MHD_resume_connection(state->connection);
      }
    }
  }

  // Forgets requests and streams that have ended, now and then.
  void prune() {
    std::lock_guard lock(track_mutex);
    std::erase_if(resting, [](const auto& w) { return w.expired(); });
    std::erase_if(streams, [](const auto& w) { return w.expired(); });
  }
};

LoopbackServer::LoopbackServer(Handler handler, LoopbackServerOptions options, HeadCheck check)
    : impl_(std::make_unique<Impl>(std::move(handler), options, std::move(check))) {}

LoopbackServer::~LoopbackServer() {
  stop();
  std::unique_lock lock(impl_->run_mutex);
  impl_->run_wake.wait(lock, [&] { return !impl_->running; });
  if (impl_->listen_fd >= 0 && !impl_->daemon) ::close(impl_->listen_fd);
}

Status LoopbackServer::bind(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail("Could not listen on 127.0.0.1");
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return fail(port == 0 ? std::string("Could not listen on 127.0.0.1")
                          : "Could not listen on 127.0.0.1:" + std::to_string(port));
  }
  if (impl_->listen_fd >= 0 && !impl_->daemon) ::close(impl_->listen_fd);
  impl_->listen_fd = fd;
  impl_->port = ntohs(address.sin_port);
  return {};
}

int LoopbackServer::port() const { return impl_->port; }

void LoopbackServer::run() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.run_mutex);
    if (impl.listen_fd < 0 || impl.stop_requested || impl.running) return;
    impl.running = true;
  }
  impl.daemon = MHD_start_daemon(
      MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
      [](void* cls, MHD_Connection* connection, const char* url, const char* method, const char*, const char* data,
         size_t* size, void** context) {
        return static_cast<Impl*>(cls)->access(connection, url, method, data, size, context);
      },
      &impl, MHD_OPTION_LISTEN_SOCKET, impl.listen_fd, MHD_OPTION_NOTIFY_COMPLETED,
      static_cast<MHD_RequestCompletedCallback>([](void* cls, MHD_Connection* connection, void** context,
                                                   MHD_RequestTerminationCode) {
        static_cast<Impl*>(cls)->completed(connection, context);
      }),
      &impl, MHD_OPTION_NOTIFY_CONNECTION,
      static_cast<MHD_NotifyConnectionCallback>(
          [](void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
            static_cast<Impl*>(cls)->noted(connection, code);
          }),
      &impl,
      // The path stays as received: routes compare it byte for byte.
      MHD_OPTION_UNESCAPE_CALLBACK,
      static_cast<size_t (*)(void*, MHD_Connection*, char*)>([](void*, MHD_Connection*, char* text) {
        return std::strlen(text);
      }),
      nullptr, MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(256 * 1024), MHD_OPTION_CONNECTION_TIMEOUT,
      impl.options.inactivity_seconds, MHD_OPTION_CONNECTION_LIMIT,
      kMostConnections, MHD_OPTION_END);
  if (impl.daemon) {
    std::unique_lock lock(impl.run_mutex);
    for (int ticks = 0; !impl.stop_requested; ++ticks) {
      impl.run_wake.wait_for(lock, kWatchTick, [&] { return impl.stop_requested; });
      lock.unlock();
      impl.watch(Clock::now());
      if (ticks % 50 == 49) impl.prune();
      lock.lock();
    }
    lock.unlock();
    impl.stopping = true;
    impl.wake_all();
    MHD_stop_daemon(impl.daemon);  // closes the listening socket too
    impl.listen_fd = -1;
    impl.daemon = nullptr;
  }
  std::lock_guard lock(impl.run_mutex);
  impl.running = false;
  impl.run_wake.notify_all();
}

void LoopbackServer::stop() {
  std::lock_guard lock(impl_->run_mutex);
  impl_->stop_requested = true;
  impl_->run_wake.notify_all();
}

}  // namespace orvane
