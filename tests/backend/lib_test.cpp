#include <gtest/gtest.h>

#include "fakes/test_app.hpp"
#include "lib/commands.hpp"

namespace orvane {
namespace {

// Every registered command is one of the command surface's names; a name not built yet is absent.
TEST(CommandTable, RegistersOnlyKnownCommands) {
  static const std::set<std::string> surface = {
      "get_settings", "set_settings", "mark_status", "running_elevated", "restart_normally", "check_update",
      "install_update", "get_config", "save_config", "reset_config", "subject_catalog", "calendar_template",
      "load_state", "save_state", "state_path", "backup", "backup_status", "auto_backup", "open_backups",
      "list_profiles", "create_profile", "switch_profile", "rename_profile", "set_pin", "delete_profile",
      "export_profile", "import_profile", "save_account_export", "get_plan", "get_lesson", "mark_answer",
      "coach_essay", "draft_subject", "spec_text", "get_paper", "list_papers", "get_poem", "day_context",
      "organise_day", "open_email", "open_teams", "setup_teams_extension", "teams_assignments", "voices", "narrate",
      "engine_status", "download_engine", "download_voice"};
  ASSERT_EQ(surface.size(), 48u);
  testing::TestApp t;
  Dispatcher d(t.app);
  register_all_commands(d);
  for (const auto& name : d.names()) EXPECT_TRUE(surface.count(name)) << name;
  EXPECT_TRUE(d.has("get_settings"));
}

}  // namespace
}  // namespace orvane
