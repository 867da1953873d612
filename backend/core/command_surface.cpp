#include "core/command_surface.hpp"

namespace orvane {

const std::vector<CommandShape>& command_surface() {
  using K = ArgKind;
  constexpr Runs main = Runs::main, task = Runs::task;
  static const std::vector<CommandShape> table = {
      {"get_settings", main, {}},
      {"set_settings", main, {{"settings", K::record}}},
      {"mark_status", main, {}},
      {"running_elevated", main, {}},
      {"restart_normally", main, {}},
      {"check_update", task, {}},
      {"install_update", task, {}},
      {"get_config", main, {}},
      {"save_config", main, {{"config", K::record}}},
      {"reset_config", main, {}},
      {"subject_catalog", main, {}},
      {"calendar_template", main, {{"examYear", K::integer}}},
      {"load_state", main, {}},
      {"save_state", main, {{"state", K::any_json}}},
      {"state_path", main, {}},
      {"backup", main, {}},
      {"backup_status", main, {}},
      {"auto_backup", main, {{"state", K::any_json}, {"force", K::boolean}}},
      {"open_backups", main, {}},
      {"list_profiles", main, {}},
      {"create_profile", main, {{"name", K::text}, {"pin", K::optional_text}}},
      {"switch_profile", task, {{"id", K::text}, {"pin", K::optional_text}}},
      {"rename_profile", main, {{"id", K::text}, {"name", K::text}}},
      {"set_pin", task, {{"id", K::text}, {"old", K::optional_text}, {"new", K::optional_text}}},
      {"delete_profile", task, {{"id", K::text}, {"pin", K::optional_text}}},
      {"export_profile", task, {{"id", K::text}, {"pin", K::optional_text}}},
      {"import_profile", task, {{"bundle", K::any_json}, {"pin", K::optional_text}}},
      {"save_account_export", main, {{"text", K::text}}},
      {"get_plan", main, {{"catchUp", K::optional_record}}},
      {"get_lesson", main, {{"topicId", K::text}}},
      {"mark_answer", task, {{"req", K::record}}},
      {"coach_essay", task, {{"req", K::record}}},
      {"draft_subject", task, {{"name", K::text}, {"url", K::text}, {"text", K::text}}},
      {"spec_text", task, {{"url", K::text}}},
      {"get_paper", main, {{"id", K::text}}},
      {"list_papers", main, {}},
      {"get_poem", main, {{"topicId", K::text}}},
      {"day_context", task, {{"refresh", K::boolean}}},
      {"organise_day", task, {}},
      {"open_email", task, {{"id", K::text}}},
      {"open_teams", main, {}},
      {"setup_teams_extension", main, {}},
      {"teams_assignments", main, {}},
      {"voices", main, {}},
      {"narrate", main, {{"text", K::text}, {"voice", K::optional_text}}},
      {"engine_status", main, {}},
      {"download_engine", task, {}},
      {"download_voice", task, {{"id", K::text}}},
  };
  return table;
}

const CommandShape* find_command_shape(std::string_view name) {
  for (const auto& shape : command_surface())
    if (shape.name == name) return &shape;
  return nullptr;
}

}  // namespace orvane
