#include "lib/commands.hpp"

#include "core/dispatcher.hpp"
#include "outlook/opener.hpp"
#include "outlook/reader.hpp"
#include "settings/settings.hpp"
#include "today/day_context.hpp"

namespace orvane {

void register_all_commands(Dispatcher& dispatcher) {
  register_settings_commands(dispatcher);
  register_today_commands(dispatcher, [] { return read_outlook(); });
  register_outlook_commands(dispatcher);
}

}  // namespace orvane
