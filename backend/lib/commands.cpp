#include "lib/commands.hpp"

#include "coach/coach.hpp"
#include "core/dispatcher.hpp"
#include "draft/draft.hpp"
#include "marking/marking.hpp"
#include "settings/settings.hpp"
#include "tts/tts.hpp"

namespace orvane {

void register_all_commands(Dispatcher& dispatcher) {
  register_settings_commands(dispatcher);
  register_tts_commands(dispatcher);
  register_marking_commands(dispatcher);
  register_coach_commands(dispatcher);
  register_draft_commands(dispatcher);
}

}  // namespace orvane
