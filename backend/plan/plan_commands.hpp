// get_plan: the current profile's plan, rebuilt from its configuration on every call.
#pragma once

#include "config/config_store.hpp"

namespace orvane {

class Dispatcher;

// Registers get_plan over the given profile folder and curriculum.
void register_plan_commands(Dispatcher& dispatcher, PlanSources sources);

}  // namespace orvane
