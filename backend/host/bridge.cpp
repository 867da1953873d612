#include "host/bridge.hpp"

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/json_files.hpp"
#include "host/config.hpp"
#include "platform/opener.hpp"

namespace orvane {

namespace {

std::string json_string(const std::string& text) { return Json(text).dump(); }

void settle_status(const Status& status, const BridgeReply& reply) {
  if (status) {
    reply(true, "null");
  } else {
    reply(false, json_string(status.error()));
  }
}

}  // namespace

void handle_bridge_message(App& app, const Dispatcher& dispatcher, const AppConfig& config, std::string_view message,
                           BridgeReply reply) {
  auto parsed = parse_json_text(message);
  if (!parsed || !parsed->is_object() || !parsed->contains("kind") || !(*parsed)["kind"].is_string()) {
    reply(false, json_string(kBadBridgeMessage));
    return;
  }
  const Json& body = *parsed;
  const std::string kind = body["kind"].get<std::string>();
  if (kind == "invoke") {
    if (!body.contains("cmd") || !body["cmd"].is_string()) {
      reply(false, json_string(kBadBridgeMessage));
      return;
    }
    Invocation invocation{body["cmd"].get<std::string>(), body.contains("args") ? body["args"] : Json::object()};
    dispatcher.dispatch(std::move(invocation), Resolver(std::move(reply)));
    return;
  }
  if (kind == "open" && body.contains("url") && body["url"].is_string()) {
    const std::string url = body["url"].get<std::string>();
    if (!opener_allows(config.opener_schemes, url)) {
      reply(false, json_string("Not allowed to open url " + url));
      return;
    }
    settle_status(app.opener->open(url), reply);
    return;
  }
  if (kind == "reveal" && body.contains("path") && body["path"].is_string()) {
    const std::string path = body["path"].get<std::string>();
    if (path.empty() || path.front() != '/') {
      reply(false, json_string("Not a full path: " + path));
      return;
    }
    settle_status(app.opener->reveal(path), reply);
    return;
  }
  reply(false, json_string(kBadBridgeMessage));
}

}  // namespace orvane
