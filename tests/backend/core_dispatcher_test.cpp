#include <future>

#include <gtest/gtest.h>

#include "core/dispatcher.hpp"
#include "fakes/test_app.hpp"

namespace orvane {
namespace {

using testing::TestApp;

struct Pair {
  int a = 0;
  std::string b;
};

Result<Pair> read_pair(const Json& value) {
  if (!value.is_object()) return fail("invalid type: expected struct Pair");
  if (!value.contains("a")) return fail("missing field `a`");
  if (!value["a"].is_number_integer()) return fail("invalid type for `a`");
  return Pair{value["a"].get<int>(), value.value("b", "")};
}

// A small table of commands of every argument kind; each body echoes what it read.
struct Fixture {
  TestApp t;
  Dispatcher d{t.app};
  Fixture() {
    d.add("get_lesson", Runs::main, {text_arg("topicId")},
          [](App&, const Args& a) -> Result<Reply> { return Reply(a.text(0)); });
    d.add("calendar_template", Runs::main, {integer_arg("examYear")},
          [](App&, const Args& a) -> Result<Reply> { return Reply(a.integer(0)); });
    d.add("create_profile", Runs::main, {text_arg("name"), optional_text_arg("pin")},
          [](App&, const Args& a) -> Result<Reply> {
            return Reply{{"name", a.text(0)}, {"pin", a.optional_text(1) ? Reply(*a.optional_text(1)) : Reply()}};
          });
    d.add("auto_backup", Runs::main, {json_arg("state"), boolean_arg("force")},
          [](App&, const Args& a) -> Result<Reply> { return Reply{{"state", a.json(0)}, {"force", a.boolean(1)}}; });
    d.add("get_plan", Runs::main, {optional_record_arg<Pair>("catchUp", &read_pair)},
          [](App&, const Args& a) -> Result<Reply> {
            const Pair* p = a.optional_record<Pair>(0);
            return p ? Reply(p->a) : Reply();
          });
    d.add("save_config", Runs::main, {record_arg<Pair>("config", &read_pair)},
          [](App&, const Args& a) -> Result<Reply> { return Reply(a.record<Pair>(0).b); });
    d.add("mark_answer", Runs::task, {record_arg<Pair>("req", &read_pair)},
          [](App&, const Args&) -> Result<Reply> { return fail("There's no answer to mark."); });
    d.add("spec_text", Runs::task, {text_arg("url")},
          [](App&, const Args&) -> Result<Reply> { throw std::runtime_error("the page reader broke"); });
  }
  testing::Settled call(const std::string& name, Json args = Json::object()) { return TestApp::call(d, name, args); }
};

TEST(Dispatcher, NamesMatchExactly) {
  Fixture f;
  for (const char* name : {"Get_lesson", "get_lesson ", "get_less", "", "GET_LESSON"}) {
    auto r = f.call(name, {{"topicId", "maths:1.1"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, std::string("Command ") + name + " not found");
  }
  EXPECT_TRUE(f.call("get_lesson", {{"topicId", "maths:1.1"}}).ok);
}

TEST(Dispatcher, ArgumentsAreReadByKindWithExactSentences) {
  Fixture f;
  struct Case {
    const char* command;
    Json args;
    bool ok;
    Json want;
  };
  const Case cases[] = {
      {"get_lesson", Json::object(), false,
       "invalid args `topicId` for command `get_lesson`: command get_lesson missing required key topicId"},
      {"get_lesson", {{"topicId", nullptr}}, false,
       "invalid args `topicId` for command `get_lesson`: invalid type: null, expected a string"},
      {"get_lesson", {{"topicid", "x"}}, false,
       "invalid args `topicId` for command `get_lesson`: command get_lesson missing required key topicId"},
      {"get_lesson", {{"topicId", "x"}, {"extra", 1}}, true, "x"},
      {"calendar_template", {{"examYear", 2028}}, true, 2028},
      {"calendar_template", {{"examYear", -2147483648LL}}, true, -2147483647LL - 1},
      {"calendar_template", {{"examYear", 2028.5}}, false,
       "invalid args `examYear` for command `calendar_template`: invalid type: floating point `2028.5`, expected i32"},
      {"calendar_template", {{"examYear", 2147483648LL}}, false,
       "invalid args `examYear` for command `calendar_template`: invalid value: integer `2147483648`, expected i32"},
      {"create_profile", {{"name", "Ada"}}, true, {{"name", "Ada"}, {"pin", nullptr}}},
      {"create_profile", {{"name", "Ada"}, {"pin", nullptr}}, true, {{"name", "Ada"}, {"pin", nullptr}}},
      {"create_profile", {{"name", "Ada"}, {"pin", "1234"}}, true, {{"name", "Ada"}, {"pin", "1234"}}},
      {"create_profile", {{"pin", 5}}, false,
       "invalid args `name` for command `create_profile`: command create_profile missing required key name"},
      {"auto_backup", {{"state", nullptr}, {"force", true}}, true, {{"state", nullptr}, {"force", true}}},
      {"auto_backup", {{"state", {{"a", 1}}}, {"force", "true"}}, false,
       "invalid args `force` for command `auto_backup`: invalid type: string \"true\", expected a boolean"},
      {"auto_backup", {{"force", true}}, false,
       "invalid args `state` for command `auto_backup`: command auto_backup missing required key state"},
      {"get_plan", Json::object(), true, nullptr},
      {"get_plan", {{"catchUp", nullptr}}, true, nullptr},
      {"get_plan", {{"catchUp", {{"a", 3}, {"at", "x"}}}}, true, 3},
      {"get_plan", {{"catchUp", {{"b", 3}}}}, false, "invalid args `catchUp` for command `get_plan`: missing field `a`"},
      {"save_config", {{"config", nullptr}}, false,
       "invalid args `config` for command `save_config`: invalid type: expected struct Pair"},
      {"mark_answer", Json::object(), false,
       "invalid args `req` for command `mark_answer`: command mark_answer missing required key req"},
      {"mark_answer", {{"req", {{"a", 1}}}}, false, "There's no answer to mark."},
  };
  for (const auto& c : cases) {
    auto r = f.call(c.command, c.args);
    EXPECT_EQ(r.ok, c.ok) << c.command << " " << c.args.dump();
    EXPECT_EQ(r.value, c.want) << c.command << " " << c.args.dump();
  }
}

TEST(Dispatcher, BytesPayloadIsRejectedNamingTheFirstKey) {
  Fixture f;
  std::optional<testing::Settled> out;
  f.d.dispatch(Invocation{"create_profile", std::string("raw")},
               Resolver([&](bool ok, std::string text) { out = testing::Settled{ok, Json::parse(text)}; }));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->value, "invalid args `name` for command `create_profile`: command create_profile expected a value "
                        "for key name but the IPC call used a bytes payload");
}

TEST(Dispatcher, ExceptionInATaskRejectsTheCallWithItsText) {
  Fixture f;
  auto r = f.call("spec_text", {{"url", "https://example.org"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "the page reader broke");
}

TEST(Dispatcher, TasksRunOffTheCallingThreadAndSettleLater) {
  TestApp t;
  auto pool = std::make_shared<ThreadPool>("tasks", 2);
  t.app.tasks = pool;
  Dispatcher d(t.app);
  std::promise<void> go;
  auto gate = go.get_future().share();
  d.add("day_context", Runs::task, {boolean_arg("refresh")}, [gate](App&, const Args& a) -> Result<Reply> {
    gate.wait();
    return Reply(a.boolean(0));
  });
  std::promise<std::pair<bool, std::string>> settled;
  auto outcome = settled.get_future();
  bool accepted = d.invoke(Invocation{"day_context", Json{{"refresh", true}}},
                           Resolver([&](bool ok, std::string text) { settled.set_value({ok, text}); }));
  EXPECT_TRUE(accepted);
  EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  go.set_value();
  auto [ok, text] = outcome.get();
  EXPECT_TRUE(ok);
  EXPECT_EQ(text, "true");
}

TEST(Resolver, SettlesExactlyOnceAndNeverLeavesACallPending) {
  int calls = 0;
  std::string last;
  {
    Resolver r([&](bool ok, std::string text) {
      ++calls;
      last = (ok ? "ok " : "err ") + text;
    });
    Resolver copy = r;
    r.resolve(Reply(1));
    copy.reject("late");
    r.resolve(Reply(2));
    EXPECT_TRUE(copy.settled());
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(last, "ok 1");
  calls = 0;
  { Resolver dropped([&](bool ok, std::string) { calls += ok ? 100 : 1; }); }
  EXPECT_EQ(calls, 1);
}

TEST(Dispatcher, ResultsKeepTheRecordsOrder) {
  Fixture f;
  std::string text;
  f.d.add("mark_status", Runs::main, {}, [](App&, const Args&) -> Result<Reply> {
    Reply r = Reply::object();
    r["ownKey"] = false;
    r["model"] = "m";
    return r;
  });
  f.d.dispatch(Invocation{"mark_status", Json::object()}, Resolver([&](bool, std::string t) { text = t; }));
  EXPECT_EQ(text, R"({"ownKey":false,"model":"m"})");
}

}  // namespace
}  // namespace orvane
