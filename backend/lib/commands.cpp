#include "lib/commands.hpp"

#include "core/dispatcher.hpp"
#include "settings/settings.hpp"
#include "teams_server/teams_server.hpp"

namespace orvane {

void register_all_commands(Dispatcher& dispatcher) {
  register_settings_commands(dispatcher);
  register_teams_server_commands(dispatcher);
}

}  // namespace orvane
