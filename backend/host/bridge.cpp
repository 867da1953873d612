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

const char* const kLinkClickRule = R"JS(
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    var link = event.target && event.target.closest ? event.target.closest("a[href]") : null;
    if (!link) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    if (!/^(https?|mailto|tel):/i.test(link.href)) return;
    event.preventDefault();
    openLink(link.href);
  });
)JS";

std::string page_bridge_script(std::string_view transport) {
  static const char* const head = R"JS((function () {
  "use strict";
  var listeners = Object.create(null);
  function deliver(name, payload) {
    (listeners[name] || []).slice().forEach(function (handler) {
      try { handler({ payload: payload }); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }
)JS";
  static const char* const tail = R"JS(
  function invoke(cmd, args) {
    if (typeof args === "string") return call('{"args":' + args + ',"kind":"invoke","cmd":' + JSON.stringify(String(cmd)) + "}");
    return call({ kind: "invoke", cmd: String(cmd), args: args === undefined ? {} : args });
  }
  invoke.takesText = true;
  var host = {
    // `args` may be the arguments already serialised (a JSON object's text), so a large document is not
    // serialised a second time on its way out; the call's own fields come last and so stand.
    invoke: invoke,
    event: Object.freeze({
      listen: function (name, handler) {
        name = String(name);
        (listeners[name] = listeners[name] || []).push(handler);
        startEvents();
        return Promise.resolve(function () {
          var list = listeners[name] || [];
          var at = list.indexOf(handler);
          if (at >= 0) list.splice(at, 1);
        });
      }
    }),
    opener: Object.freeze({
      openUrl: function (url) { return call({ kind: "open", url: String(url) }); },
      revealItemInDir: function (path) { return call({ kind: "reveal", path: String(path) }); }
    })
  };
  Object.defineProperty(window, "OrvaneHost", { value: Object.freeze(host), enumerable: false, configurable: false, writable: false });
})();
)JS";
  return std::string(head) + std::string(transport) + tail;
}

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
