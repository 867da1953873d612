// The program's entry point: wires the modules together and hands over to the host.
#include <cstdio>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "lib/commands.hpp"
#include "net/curl_http.hpp"
#include "platform/process.hpp"

int main() {
  orvane::platform::ignore_sigpipe();
  orvane::App app = orvane::make_system_app();
  app.http = orvane::make_http_client();
  orvane::Dispatcher dispatcher(app);
  orvane::register_all_commands(dispatcher);
  std::printf("Orvane Study Planner: %zu commands ready; the window host is not built yet.\n",
              dispatcher.names().size());
  return 0;
}
