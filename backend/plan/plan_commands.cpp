#include "plan/plan_commands.hpp"

#include "core/dispatcher.hpp"
#include "plan/plan.hpp"

namespace orvane {

void register_plan_commands(Dispatcher& dispatcher, PlanSources sources) {
  dispatcher.add("get_plan", Runs::main, {optional_record_arg<CatchUp>("catchUp", &catch_up_from_value)},
                 [sources](App& app, const Args& args) -> Result<Reply> {
                   return plan_reply(
                       build_plan(load_plan_config(app, sources), args.optional_record<CatchUp>(0), *sources.curriculum));
                 });
}

}  // namespace orvane
