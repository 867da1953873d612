// The loopback receiver of the Teams extension's syncs, and teams_assignments.
#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/app.hpp"
#include "core/json_files.hpp"
#include "core/text.hpp"
#include "platform/file_ops.hpp"
#include "teams_server/teams_server.hpp"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTeamsFile = "teams.json";
// Beyond the part that is kept, a longer body is read and dropped up to this much,
// so the sender still gets its answer; past it the connection is given up.
constexpr std::size_t kDrainLimit = 64 * 1024 * 1024;

void text_reply(httplib::Response& res, const std::string& text, int status = 200) {
  res.status = status;
  res.set_content(text, "text/plain; charset=UTF-8");
}

bool begins_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Only a browser extension's worker sends one of these; a web page's post carries its site.
bool from_extension(const httplib::Request& req) {
  if (!req.has_header("Origin")) return false;
  auto origin = req.get_header_value("Origin");
  return begins_with(origin, "chrome-extension://") || begins_with(origin, "moz-extension://");
}

// A sync is a JSON object whose `items` is a list; nothing else of it is looked at.
bool is_sync(std::string_view body) {
  if (!is_valid_utf8(body)) return false;
  auto value = parse_json_text(body);
  if (!value || !value->is_object()) return false;
  auto items = value->find("items");
  return items != value->end() && items->is_array();
}

// Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which would let a
// second copy of the program bind the same port and split the extension's posts.
void reuse_address_only(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

struct TeamsReceiver::Impl {
  fs::path teams_json;
  platform::FileOps& files;
  ReceiverOptions options;
  httplib::Server server;
  int port = -1;
  // Answers are made one at a time, so two syncs never write at once.
  std::mutex answering;
  std::atomic<bool> serving{false};
  std::atomic<bool> stop_requested{false};

  Impl(fs::path path, platform::FileOps& file_ops, ReceiverOptions opts)
      : teams_json(std::move(path)), files(file_ops), options(opts) {}

  httplib::Server::HandlerResponse route(const httplib::Request& req, httplib::Response& res) {
    // The path test is on the target as received, so a query string changes nothing.
    const std::string& target = req.target;
    if (req.method == "GET" && begins_with(target, "/ping")) {
      text_reply(res, "kestrotracker");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "POST" && begins_with(target, "/teams")) {
      if (!from_extension(req)) {
        text_reply(res, "forbidden", 403);
        return httplib::Server::HandlerResponse::Handled;
      }
      // The library would parse a form body itself; no sync is ever sent as one.
      if (req.is_multipart_form_data()) {
        text_reply(res, "bad request", 400);
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;  // on to receive()
    }
    res.status = 404;
    return httplib::Server::HandlerResponse::Handled;
  }

  void receive(httplib::Response& res, const httplib::ContentReader& reader) {
    std::string body;
    std::size_t received = 0;
    // A read error ends the body where it happened; what was read is used.
    reader([&](const char* data, std::size_t length) {
      received += length;
      if (body.size() < kTeamsBodyLimit) body.append(data, std::min(length, kTeamsBodyLimit - body.size()));
      return received <= kDrainLimit;
    });
    std::lock_guard lock(answering);
    if (!is_sync(body)) return text_reply(res, "bad request", 400);
    // Stored byte for byte as sent; a reader never sees half a file.
    if (!write_file_atomic(files, teams_json, body)) return text_reply(res, "bad request", 400);
    text_reply(res, "ok");
  }
};

TeamsReceiver::TeamsReceiver(fs::path teams_json, platform::FileOps& files, ReceiverOptions options)
    : impl_(std::make_unique<Impl>(std::move(teams_json), files, options)) {
  auto& server = impl_->server;
  auto workers = options.workers == 0 ? std::size_t{1} : options.workers;
  server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  server.set_socket_options(reuse_address_only);
  // One request a connection, so a silent peer holds a worker for one time-out at most.
  server.set_keep_alive_max_count(1);
  server.set_read_timeout(options.read_timeout);
  server.set_write_timeout(options.read_timeout);
  server.set_pre_routing_handler(
      [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { return impl->route(req, res); });
  server.Post(".*", [impl = impl_.get()](const httplib::Request&, httplib::Response& res,
                                         const httplib::ContentReader& reader) { impl->receive(res, reader); });
}

TeamsReceiver::~TeamsReceiver() { stop(); }

bool TeamsReceiver::bind(int port) {
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port(kTeamsHost);
    return impl_->port > 0;
  }
  if (!impl_->server.bind_to_port(kTeamsHost, port)) return false;
  impl_->port = port;
  return true;
}

int TeamsReceiver::port() const { return impl_->port; }

void TeamsReceiver::serve() {
  if (impl_->port <= 0) return;
  impl_->serving = true;
  if (!impl_->stop_requested) impl_->server.listen_after_bind();
  impl_->serving = false;
}

void TeamsReceiver::stop() {
  impl_->stop_requested = true;
  // The server ignores a stop until it is running, so wait for serve() to get there.
  while (impl_->serving && !impl_->server.is_running()) std::this_thread::yield();
  impl_->server.stop();
}

void teams_receiver(const fs::path& teams_json, int port) {
  TeamsReceiver receiver(teams_json, platform::real_files());
  // Another copy of the program holds the port: it receives for the same user.
  if (!receiver.bind(port)) return;
  receiver.serve();
}

void start_teams_receiver(App& app) { start_teams_receiver(app, kTeamsPort); }

void start_teams_receiver(App& app, int port) {
  if (auto dir = ensure_app_data_dir(app)) {
    try {
      std::thread(teams_receiver, *dir / kTeamsFile, port).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the program runs on without a receiver.
    }
  }
  if (auto folder = extension_folder(app)) (void)write_teams_extension(*folder);
}

Result<Json> teams_assignments(const App& app) {
  auto dir = ensure_app_data_dir(app);
  if (!dir) return fail(dir.error());
  if (auto stored = read_json(*dir / kTeamsFile)) return *stored;
  return Json{{"items", Json::array()}};
}

}  // namespace orvane
