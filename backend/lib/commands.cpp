#include "lib/commands.hpp"

#include "core/dispatcher.hpp"
#include "lessons/curriculum.hpp"
#include "settings/settings.hpp"

namespace orvane {

void register_all_commands(Dispatcher& dispatcher) {
  register_settings_commands(dispatcher);
  register_lessons_commands(dispatcher);
}

}  // namespace orvane
