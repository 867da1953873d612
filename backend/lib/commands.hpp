// The command table: every module's commands, registered in one place.
#pragma once

namespace orvane {

class Dispatcher;

// Registers the commands of every module with the dispatcher.
void register_all_commands(Dispatcher& dispatcher);

}  // namespace orvane
