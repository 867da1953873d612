#include "plan/config_commands.hpp"

#include "config/normalize.hpp"
#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/json.hpp"
#include "plan/plan.hpp"

namespace orvane {

namespace {

// Writes the configuration to the current profile and answers with its plan, without catch-up.
Result<Reply> write_and_plan(App& app, const PlanSources& sources, PlanConfig&& config) {
  auto folder = sources.profile_folder(app);
  if (!folder) return fail(folder.error());
  if (auto written = write_plan_config(app, *folder, config); !written) return fail(written.error());
  return plan_reply(build_plan(std::move(config), nullptr, *sources.curriculum));
}

}  // namespace

void register_config_commands(Dispatcher& dispatcher, PlanSources sources) {
  dispatcher.add("get_config", Runs::main, {}, [sources](App& app, const Args&) -> Result<Reply> {
    std::string text = plan_config_to_text(load_plan_config(app, sources));
    // A fallback for a damaged file says so, with where the damaged copy was kept: the page tells
    // the student, and the sync never sends it to the account as the student's plan.
    auto folder = sources.profile_folder(app);
    if (auto kept = folder ? damaged_config_copy(*folder) : std::nullopt; kept && !text.empty() && text.back() == '}') {
      text.pop_back();
      text += ",\"fallback\":" + Json(kept->string()).dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
    }
    return raw_json_reply(std::move(text));
  });
  dispatcher.add("save_config", Runs::main, {record_arg<PlanConfig>("config", &plan_config_from_value)},
                 [sources](App& app, const Args& args) -> Result<Reply> {
                   PlanConfig config = args.record<PlanConfig>(0);
                   normalize_plan_config(config);
                   return write_and_plan(app, sources, std::move(config));
                 });
  dispatcher.add("reset_config", Runs::main, {}, [sources](App& app, const Args&) -> Result<Reply> {
    PlanConfig config = reset_to_catalog(load_plan_config(app, sources), sources.curriculum->subject_catalog_configs());
    // The built-in subjects come straight from the tables; normalising keeps the written file in the
    // same shape every other write gives it.
    normalize_plan_config(config);
    return write_and_plan(app, sources, std::move(config));
  });
  dispatcher.add("subject_catalog", Runs::main, {}, [sources](App&, const Args&) -> Result<Reply> {
    Reply list = Reply::array();
    for (const auto& subject : sources.curriculum->subject_catalog_configs())
      list.push_back(subject_cfg_reply(subject));
    return list;
  });
}

}  // namespace orvane
