#include <gtest/gtest.h>

#include "core/command_surface.hpp"
#include "fakes/test_app.hpp"
#include "lib/commands.hpp"

namespace orvane {
namespace {

TEST(CommandSurface, HasTheFortyEightUniqueNames) {
  std::set<std::string_view> names;
  for (const auto& shape : command_surface()) {
    names.insert(shape.name);
    EXPECT_GE(shape.name.size(), 6u);
    EXPECT_LE(shape.name.size(), 21u);
  }
  EXPECT_EQ(names.size(), 48u);
  EXPECT_EQ(command_surface().size(), 48u);
  int tasks = 0;
  for (const auto& shape : command_surface()) tasks += shape.runs == Runs::task;
  EXPECT_EQ(tasks, 16);
}

// Every registered command belongs to the surface and reads its arguments in the surface's
// order and kinds, on the surface's thread; a command whose body is not built is simply absent.
TEST(CommandTable, EveryRegistrationMatchesTheSurface) {
  testing::TestApp t;
  Dispatcher d(t.app);
  register_all_commands(d);
  EXPECT_TRUE(d.has("get_settings"));
  for (const auto& name : d.names()) {
    const CommandShape* shape = find_command_shape(name);
    ASSERT_NE(shape, nullptr) << name << " is not a command of the surface";
    EXPECT_EQ(d.runs_of(name), shape->runs) << name;
    const auto& args = *d.args_of(name);
    ASSERT_EQ(args.size(), shape->args.size()) << name;
    for (std::size_t i = 0; i < args.size(); ++i) {
      EXPECT_EQ(args[i].key, shape->args[i].first) << name;
      EXPECT_EQ(args[i].kind, shape->args[i].second) << name << " " << args[i].key;
    }
  }
}

}  // namespace
}  // namespace orvane
