// The window host: one GTK window with a WebKitGTK view of the embedded page.
// The page is served by the "orvane" scheme (secure, CORS-enabled, the policy
// sent as a header). The bridge's message handler lives in an isolated script
// world, injected in the top frame only; the page's own world reaches it
// through window messages whose source the relay checks, so no frame inside
// the page can call a command.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/json_files.hpp"
#include "elevation/elevation.hpp"
#include "host/bridge.hpp"
#include "host/config.hpp"
#include "host/downloads.hpp"
#include "host/embedded.hpp"
#include "host/hosts.hpp"
#include "host/page.hpp"
#include "platform/known_folders.hpp"
#include "platform/opener.hpp"

namespace orvane {

namespace {

constexpr const char* kScheme = "orvane";
constexpr const char* kOrigin = "orvane://localhost";
constexpr const char* kWorld = "orvane-bridge";

// The page's world: calls and answers travel as window messages to and from the
// isolated world's relay; only messages from this very window count.
const char* const kTransport = R"JS(  var origin = location.origin;
  var next = 1;
  var pending = new Map();
  function call(message) {
    return new Promise(function (resolve, reject) {
      var id = next++;
      pending.set(id, { resolve: resolve, reject: reject });
      window.postMessage({ orvane: "call", id: id, body: typeof message === "string" ? message : JSON.stringify(message) }, origin);
    });
  }
  function startEvents() {}
  window.addEventListener("message", function (event) {
    var data = event.data;
    if (event.source !== window || !data || typeof data !== "object") return;
    if (data.orvane === "reply") {
      var waiting = pending.get(data.id);
      if (!waiting) return;
      pending.delete(data.id);
      if (data.ok) waiting.resolve(data.value); else waiting.reject(data.value);
    } else if (data.orvane === "event") {
      deliver(data.name, data.payload);
    }
  });
)JS";

// The isolated world's relay, top frame only: passes the page's own calls to the
// message handler and the answers and events back; opens links meant for another window.
const char* const kRelayHead = R"JS((function () {
  "use strict";
  if (location.origin !== "orvane://localhost") return;
  var handler = window.webkit.messageHandlers.orvane;
  var origin = location.origin;
  window.addEventListener("message", function (event) {
    var data = event.data;
    if (event.source !== window || !data || data.orvane !== "call" || typeof data.id !== "number" || typeof data.body !== "string") return;
    handler.postMessage(data.id + "\n" + data.body);
  });
  window.__orvaneReply = function (id, ok, value) {
    window.postMessage({ orvane: "reply", id: id, ok: ok, value: value }, origin);
  };
  window.__orvaneEvent = function (name, payload) {
    window.postMessage({ orvane: "event", name: name, payload: payload }, origin);
  };
  function openLink(url) {
    handler.postMessage("0\n" + JSON.stringify({ kind: "open", url: url }));
  }
)JS";
const char* const kRelayTail = R"JS(
  if (window.__orvaneTrace) {
    var painted = function () {
      requestAnimationFrame(function () { requestAnimationFrame(function () { handler.postMessage("-1\n{}"); }); });
    };
    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", painted); else painted();
  }
})();
)JS";

// Runs work on the GTK main loop.
void on_main(std::function<void()> work) {
  auto* job = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

struct Window {
  App& app;
  const Dispatcher& dispatcher;
  const AppConfig& config;
  PageServer pages;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool trace = false;
  // A journey's script, run in the page's world once it has loaded; its result goes to stderr.
  std::string journey;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  Window(App& a, const Dispatcher& d, const AppConfig& c) : app(a), dispatcher(d), config(c), pages(c, page_bridge_script(kTransport)) {}

  void run_in_world(const std::string& script) {
    if (!view) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), kWorld, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  bool showing_own_page() const {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && std::string(uri).rfind(std::string(kOrigin) + "/", 0) == 0;
  }
};

class WindowEvents final : public EventSink {
 public:
  explicit WindowEvents(Window& window) : window_(window) {}
  void emit(const std::string& event, const Json& payload) override {
    if (closed) return;  // the window has gone; a task still running has nobody to tell
    std::string script = "window.__orvaneEvent(" + Json(event).dump() + "," + payload.dump() + ")";
    Window* window = &window_;
    on_main([window, script = std::move(script)] { window->run_in_world(script); });
  }

  std::atomic<bool> closed{false};

 private:
  Window& window_;
};

void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Window*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  PageResponse page;
  if (!uri || std::string(uri).rfind(std::string(kOrigin) + "/", 0) != 0) {
    page = {404, "text/plain; charset=utf-8", "Not found", {}};
  } else {
    page = self->pages.serve(webkit_uri_scheme_request_get_path(request));
  }
  // Kept files are read where they lie; the page's text is handed over, not copied.
  const std::string_view content = page.content();
  GBytes* bytes = nullptr;
  if (page.kept.data()) {
    bytes = g_bytes_new_static(content.data(), content.size());
  } else {
    auto* owned = new std::string(std::move(page.body));
    bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                       [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(content.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", page.content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (!page.policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", page.policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<Window*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value) || !self->showing_own_page()) return;
  gchar* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  auto newline = message.find('\n');
  if (newline == std::string::npos) return;
  long id = std::strtol(message.substr(0, newline).c_str(), nullptr, 10);
  std::string body = message.substr(newline + 1);
  if (id == -1) {
    if (self->trace) {
      auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - self->started).count();
      std::fprintf(stderr, "orvane: first paint %.1f ms after start\n", ms);
    }
    return;
  }
  handle_bridge_message(self->app, self->dispatcher, self->config, body, [self, id](bool ok, std::string json_text) {
    if (id <= 0) return;  // a link opened by the click rule wants no answer
    // The call's wrapper is written around the answer's own text, which is not copied again.
    std::string& script = json_text;
    script.insert(0, "window.__orvaneReply(" + std::to_string(id) + (ok ? ",true," : ",false,"));
    script += ')';
    on_main([self, script = std::move(script)] { self->run_in_world(script); });
  });
}

void journey_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::fprintf(stderr, "orvane: journey failed %s\n", error ? error->message : "");
    if (error) g_error_free(error);
    return;
  }
  gchar* json = jsc_value_to_json(value, 0);
  std::fprintf(stderr, "orvane: journey result %s\n", json ? json : "null");
  std::fflush(stderr);
  g_free(json);
  g_object_unref(value);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (event != WEBKIT_LOAD_FINISHED || self->journey.empty() || !self->showing_own_page()) return;
  webkit_web_view_call_async_javascript_function(view, self->journey.c_str(), static_cast<gssize>(self->journey.size()),
                                                 nullptr, nullptr, nullptr, nullptr, journey_done, nullptr);
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second window: an address the opener allows goes to the system's handler.
    if (opener_allows(self->config.opener_schemes, uri)) (void)self->app.opener->open(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The page's own origin; frames the policy admits (it governs them); nothing else.
  bool own = uri.rfind(std::string(kOrigin) + "/", 0) == 0;
  bool frame_source = uri == "about:blank" || uri == "about:srcdoc";
  for (const auto& directive : self->config.policy) {
    if (directive.name != "frame-src") continue;
    for (const auto& source : directive.sources) {
      if (uri.rfind(source + "/", 0) == 0) frame_source = true;
    }
  }
  // A picture the page made itself may be saved: the download handler below takes it.
  if (own || frame_source || own_blob(uri, kOrigin)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// One picture being saved, tied to the window that tells the page.
struct Saving {
  Window* window;
  PictureSave save;
};

void tell_page(Window* window, const PictureSave& save, bool ok) {
  if (!window->app.events) return;
  Json payload = ok ? Json{{"ok", true}, {"path", save.path()}} : Json{{"ok", false}, {"error", save.refused()}};
  window->app.events->emit("picture_saved", payload);
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* saving = static_cast<Saving*>(data);
  auto& folders = saving->window->app.folders;
  if (!saving->save.begin(folders ? folders->downloads() : std::nullopt, suggested ? suggested : "")) {
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(saving->save.path().c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_data(WebKitDownload* download, guint64, gpointer data) {
  auto* saving = static_cast<Saving*>(data);
  if (!saving->save.received(webkit_download_get_received_data_length(download))) webkit_download_cancel(download);
}

void on_download_failed(WebKitDownload*, GError* error, gpointer data) {
  static_cast<Saving*>(data)->save.failed(error && error->message ? error->message : "");
}

// Emitted after "failed" too, so this is where every save ends.
void on_download_finished(WebKitDownload* download, gpointer data) {
  auto* saving = static_cast<Saving*>(data);
  bool ok = saving->save.finish();
  tell_page(saving->window, saving->save, ok);
  g_signal_handlers_disconnect_by_data(download, saving);
  delete saving;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Window*>(data);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri || !own_blob(uri, kOrigin)) {
    webkit_download_cancel(download);
    return;
  }
  auto* saving = new Saving{self, {}};
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), saving);
  g_signal_connect(download, "received-data", G_CALLBACK(on_download_data), saving);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), saving);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), saving);
}

}  // namespace

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x && *x) && !(wayland && *wayland)) return false;
  return gtk_init_check(nullptr, nullptr);
}

int run_window_host(App& app, const Dispatcher& dispatcher, const AppConfig& config,
                    const std::vector<SetupStep>& setup_steps) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running %s: no display to open the window on\n", config.product_name.c_str());
    return 1;
  }
  auto self = std::make_unique<Window>(app, dispatcher, config);
  self->trace = std::getenv("ORVANE_STARTUP_TRACE") != nullptr;
  if (const char* journey = std::getenv("ORVANE_JOURNEY")) self->journey = journey;
  auto events = std::make_shared<WindowEvents>(*self);
  app.events = events;

  // Page storage persists in the local data folder.
  std::string data_dir, cache_dir;
  if (auto local = local_data_dir(app)) {
    data_dir = (*local / "webview").string();
    cache_dir = (*local / "webview-cache").string();
  }
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(), "base-cache-directory",
      cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, serve_scheme, self.get(), nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), self.get());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_in_world(content, "orvane", kWorld);
  g_signal_connect(content, "script-message-received::orvane", G_CALLBACK(on_message), self.get());
  std::string relay =
      std::string(self->trace ? "window.__orvaneTrace = true;\n" : "") + kRelayHead + kLinkClickRule + kRelayTail;
  WebKitUserScript* script = webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
                                                              nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  self->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(self->view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  const auto& shape = config.window;
  GdkRGBA background{shape.red / 255.0, shape.green / 255.0, shape.blue / 255.0, shape.alpha / 255.0};
  webkit_web_view_set_background_color(self->view, &background);
  g_signal_connect(self->view, "decide-policy", G_CALLBACK(decide_policy), self.get());
  g_signal_connect(self->view, "load-changed", G_CALLBACK(on_load_changed), self.get());

  self->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The window itself shows the page's background until the view has painted.
  GtkCssProvider* css = gtk_css_provider_new();
  char rule[96];
  std::snprintf(rule, sizeof rule, "window { background-color: rgba(%u,%u,%u,%.3f); }", shape.red, shape.green,
                shape.blue, shape.alpha / 255.0);
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(self->window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_window_set_title(GTK_WINDOW(self->window), shape.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(self->window), shape.width, shape.height);
  std::string_view icon = window_icon_rgba();
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(icon.data()), GDK_COLORSPACE_RGB, TRUE,
                                               8, kWindowIconSize, kWindowIconSize, kWindowIconSize * 4, nullptr,
                                               nullptr);
  gtk_window_set_icon(GTK_WINDOW(self->window), pixbuf);
  g_object_unref(pixbuf);
  gtk_widget_set_size_request(GTK_WIDGET(self->view), shape.min_width, shape.min_height);
  gtk_container_add(GTK_CONTAINER(self->window), GTK_WIDGET(self->view));
  g_signal_connect(self->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

  // A restart closes the view first, so the page's storage is written out before the process ends.
  Window* raw = self.get();
  elevation::set_process_exit([raw](int code) {
    on_main([raw, code] {
      if (raw->window) gtk_widget_destroy(raw->window);
      raw->window = nullptr;
      raw->view = nullptr;
      std::fflush(nullptr);
      std::_Exit(code);
    });
  });

  webkit_web_view_load_uri(self->view, (std::string(kOrigin) + "/" + shape.page).c_str());
  gtk_widget_show_all(self->window);
  gtk_window_present(GTK_WINDOW(self->window));

  for (const auto& step : setup_steps) step(app);
  gtk_main();
  events->closed = true;
  g_object_unref(content);
  g_object_unref(context);
  g_object_unref(data);
  return 0;
}

}  // namespace orvane
