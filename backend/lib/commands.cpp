#include "lib/commands.hpp"

#include "core/dispatcher.hpp"
#include "settings/settings.hpp"
#include "today/day_context.hpp"

namespace orvane {

void register_all_commands(Dispatcher& dispatcher) {
  register_settings_commands(dispatcher);
  register_today_commands(dispatcher, {});
}

}  // namespace orvane
