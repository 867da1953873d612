// What both hosts do with a message from the page's bridge once it is on the
// main thread: a command goes to the dispatcher, an address to the opener
// (only within the opener's schemes), a path to the file manager.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvane {

struct App;
struct AppConfig;
class Dispatcher;

// Settles one bridge message: ok with the result's JSON text, or not ok with the error as a JSON string.
using BridgeReply = std::function<void(bool ok, std::string json_text)>;

// The page's bridge messages, as JSON text:
//   {"kind":"invoke","cmd":name,"args":{...}}  {"kind":"open","url":text}  {"kind":"reveal","path":text}
// Must run on the main thread; `reply` may be called later from another thread (a task).
void handle_bridge_message(App& app, const Dispatcher& dispatcher, const AppConfig& config, std::string_view message,
                           BridgeReply reply);

// The page's side of the bridge: the one frozen global object `OrvaneHost`. `transport`
// is the host's own script text, run inside the same function first: it defines
// `call(message)` (a promise of the answer, rejected with the error sentence) and
// `startEvents()` (called at the first listen; the transport passes each event to
// `deliver(name, payload)`).
std::string page_bridge_script(std::string_view transport);

// The link rule both hosts add to the page: a click the page left alone, with the primary
// button and neither Alt nor Meta, on a link whose target is "_blank" (or any link with
// Ctrl or Shift held) to an http, https, mailto or tel address goes to `openLink(url)`,
// a function the surrounding script defines, instead of the web view.
extern const char* const kLinkClickRule;

// The line the page gets for a bridge message it sent wrong.
inline constexpr const char* kBadBridgeMessage = "The page sent a message the bridge does not understand";

}  // namespace orvane
