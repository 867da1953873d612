#include "lib/commands.hpp"

#include "backup/backup.hpp"
#include "core/dispatcher.hpp"
#include "elevation/elevation.hpp"
#include "lessons/curriculum.hpp"
#include "profiles/profiles.hpp"
#include "settings/settings.hpp"
#include "teams_server/teams_server.hpp"
#include "tts/tts.hpp"
#include "update/update.hpp"

namespace orvane {

void register_all_commands(Dispatcher& dispatcher) {
  register_settings_commands(dispatcher);
  register_elevation_commands(dispatcher);
  register_profiles_commands(dispatcher);
  register_backup_commands(dispatcher);
  register_tts_commands(dispatcher);
  register_teams_server_commands(dispatcher);
  register_lessons_commands(dispatcher);
  register_update_commands(dispatcher);
}

}  // namespace orvane
