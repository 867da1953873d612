// The command surface: the 48 commands the page may call, each with its
// arguments (key and kind, in reading order) and where it runs. Modules
// register their own bodies; the table is what every registration must match.
#pragma once

#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dispatcher.hpp"

namespace orvane {

struct CommandShape {
  std::string_view name;
  Runs runs;
  std::vector<std::pair<std::string_view, ArgKind>> args;
};

// Every command of the surface, in the surface's order.
const std::vector<CommandShape>& command_surface();

// The shape of one command, or null for a name outside the surface.
const CommandShape* find_command_shape(std::string_view name);

}  // namespace orvane
