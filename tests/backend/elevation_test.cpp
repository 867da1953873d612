#include "elevation/elevation.hpp"

#include <gtest/gtest.h>

#include <map>

#include "fakes/test_app.hpp"
#include "platform/process.hpp"

namespace orvane {
namespace {

using namespace elevation;

std::optional<InvokingUser> users(uid_t uid) {
  if (uid == 1000) return InvokingUser{1000, 1000, "sam", "/home/sam"};
  return std::nullopt;
}

platform::EnvReader env_of(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

TEST(Elevation, RootActingForAUserIsElevatedPlainRootIsNot) {
  struct Case {
    uid_t euid;
    std::map<std::string, std::string> env;
    bool elevated;
  } cases[] = {
      {0, {{"SUDO_UID", "1000"}}, true},
      {0, {{"PKEXEC_UID", "1000"}}, true},
      {0, {}, false},                                   // plain root
      {0, {{"SUDO_UID", "0"}}, false},                  // root acting for root
      {1000, {{"SUDO_UID", "1000"}}, false},            // not root at all
      {0, {{"SUDO_UID", "10x"}}, false},                // not a number
      {0, {{"SUDO_UID", "4242"}}, false},               // no such user
      {0, {{"SUDO_UID", ""}, {"PKEXEC_UID", "1000"}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoking_user(c.euid, env_of(c.env), users).has_value(), c.elevated)
        << c.euid << " " << (c.env.empty() ? "" : c.env.begin()->first + "=" + c.env.begin()->second);
  }
}

TEST(Elevation, RestartRunsTheProgramAsTheUserWithThePathAsOneArgument) {
  InvokingUser sam{1000, 1001, "sam", "/home/sam"};
  auto argv = restart_command("/opt/Orvane Study Planner/orvane", {"--serve"}, sam);
  ASSERT_GE(argv.size(), 3u);
  EXPECT_EQ(argv.front(), "setpriv");
  EXPECT_NE(std::find(argv.begin(), argv.end(), "--reuid=1000"), argv.end());
  EXPECT_NE(std::find(argv.begin(), argv.end(), "--regid=1001"), argv.end());
  EXPECT_NE(std::find(argv.begin(), argv.end(), "HOME=/home/sam"), argv.end());
  EXPECT_EQ(argv[argv.size() - 2], "/opt/Orvane Study Planner/orvane");
  EXPECT_EQ(argv.back(), "--serve");
  EXPECT_EQ(restart_command("/usr/bin/orvane", {}, std::nullopt), (std::vector<std::string>{"/usr/bin/orvane"}));
}

struct Scheduled {
  std::vector<std::chrono::milliseconds> delays;
  std::vector<std::function<void()>> pending;
  std::vector<int> exits;
};

TEST(Elevation, RestartNormallyRepliesFirstAndEndsTheProcessAfterAMoment) {
  testing::TestApp t;
  Dispatcher d(t.app);
  register_elevation_commands(d);
  Scheduled s;
  set_exit_scheduler([&](std::chrono::milliseconds delay, std::function<void()> then) {
    s.delays.push_back(delay);
    s.pending.push_back(std::move(then));
  });
  set_process_exit([&](int code) { s.exits.push_back(code); });
  set_restart_arguments({"--serve"});

  auto elevated = testing::TestApp::call(d, "running_elevated");
  EXPECT_TRUE(elevated.ok);
  EXPECT_TRUE(elevated.value.is_boolean());

  auto restarted = testing::TestApp::call(d, "restart_normally");
  EXPECT_TRUE(restarted.ok);
  EXPECT_TRUE(restarted.value.is_null());
  ASSERT_EQ(t.processes->started.size(), 1u);
  EXPECT_EQ(t.processes->started[0].back(), "--serve");
  EXPECT_EQ(s.delays, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(200)}));
  EXPECT_TRUE(s.exits.empty()) << "the reply comes before the end";
  s.pending.at(0)();
  EXPECT_EQ(s.exits, (std::vector<int>{0}));

  t.processes->fail_with = "No such file or directory (os error 2)";
  auto failed = testing::TestApp::call(d, "restart_normally");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "Could not restart through Explorer: No such file or directory (os error 2)");
  EXPECT_EQ(s.delays.size(), 1u) << "no exit when nothing was started";
  set_restart_arguments({});
}

}  // namespace
}  // namespace orvane
