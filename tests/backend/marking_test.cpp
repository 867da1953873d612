#include <gtest/gtest.h>

#include "fakes/fake_claude.hpp"
#include "marking/marking.hpp"

namespace orvane {
namespace {

using testing::claude_answer;
using testing::ClaudeFixture;

const char* const kSignIn = "Sign in (free) to get AI marking, or add your own Anthropic key in Settings \u2192 AI marking.";

Json request(Json changes = Json::object()) {
  Json req = {{"subject", "Biology"}, {"question", "Name two gases."}, {"scheme", "oxygen; carbon dioxide"},
              {"max", 2}, {"answer", "oxygen and carbon dioxide"}};
  req.update(changes);
  return req;
}

struct Marker : ClaudeFixture {
  explicit Marker(std::string key = "sk-ant-test-key") : ClaudeFixture(std::move(key)) { register_marking_commands(d); }
  testing::Settled mark(Json req) { return call("mark_answer", {{"req", std::move(req)}}); }
};

TEST(MarkAnswer, ChecksInputBeforeTheKey) {
  struct Case {
    Json req;
    const char* want;  // a prefix of the error
  };
  Json no_scheme = request();
  no_scheme.erase("scheme");
  const Case cases[] = {
      {request({{"answer", "  \n\t \n"}}), "There's no answer to mark."},
      {request({{"answer", ""}, {"max", 0}}), "There's no answer to mark."},
      {request({{"max", 0}}), "This question has no mark scheme to mark against."},
      {request({{"max", 4}, {"scheme", "   "}}), "This question has no mark scheme to mark against."},
      {no_scheme, "invalid args `req` for command `mark_answer`: missing field `scheme`"},
      {request({{"max", -1}}), "invalid args `req` for command `mark_answer`:"},
      {request({{"max", "2"}}), "invalid args `req` for command `mark_answer`:"},
      {request({{"answer", 5}}), "invalid args `req` for command `mark_answer`:"},
  };
  for (const std::string key : {"sk-ant-test-key", ""}) {
    for (const auto& c : cases) {
      Marker m(key);
      auto r = m.mark(c.req);
      ASSERT_FALSE(r.ok) << c.req;
      EXPECT_EQ(r.value.get<std::string>().rfind(c.want, 0), 0u) << r.value;
      EXPECT_TRUE(m.http->sent.empty());
    }
  }
  Marker m("  ");
  auto r = m.mark(request());
  EXPECT_EQ(r.value, kSignIn);
  EXPECT_TRUE(m.http->sent.empty());
}

TEST(MarkAnswer, FinishesTheVerdict) {
  const Json point = {{"point", "oxygen"}, {"hit", true}, {"evidence", "oxygen"}};
  const char* const note = "It didn't say which scheme points you hit, so check this mark against the scheme yourself.";
  struct Case {
    Json answer;
    std::uint32_t max;
    Json want;  // members checked; a string: the garbled error starts with it
  };
  const Case cases[] = {
      {{{"marks", 7}, {"points", {point}}, {"feedback", "f"}, {"improve", "i"}}, 5,
       {{"marks", 5}, {"points", {point}}, {"feedback", "f"}, {"improve", "i"}, {"by", "claude"}, {"note", nullptr}}},
      {{{"marks", 3}, {"points", Json::array()}, {"by", "someone"}, {"note", "mine"}}, 5,
       {{"marks", 3}, {"points", Json::array()}, {"feedback", ""}, {"improve", ""}, {"by", "claude"}, {"note", note}}},
      {{{"marks", 1}, {"points", {{{"point", "p"}, {"hit", false}}}}, {"by", "someone"}, {"note", "mine"}}, 5,
       {{"marks", 1},
        {"points", {{{"point", "p"}, {"hit", false}, {"evidence", ""}}}},
        {"feedback", ""},
        {"improve", ""},
        {"by", "claude"},
        {"note", nullptr}}},
      {{{"points", Json::array()}}, 5, "The marking came back garbled (missing field `marks`). Try again."},
      {{{"marks", -1}, {"points", Json::array()}}, 5, "The marking came back garbled (`marks` must be a whole number"},
      {{{"marks", 2.5}, {"points", Json::array()}}, 5, "The marking came back garbled (`marks` must be a whole number"},
      {{{"marks", 2.0}, {"points", Json::array()}}, 5, "The marking came back garbled (`marks` must be a whole number"},
      {{{"marks", 4294967296}, {"points", Json::array()}}, 5, "The marking came back garbled (`marks` must be"},
      {{{"marks", 1}}, 5, "The marking came back garbled (missing field `points`). Try again."},
      {{{"marks", 1}, {"points", {{{"point", "p"}}}}}, 5, "The marking came back garbled (points[0]: missing field `hit`)"},
      {{{"marks", 1}, {"points", Json::array()}, {"feedback", 3}}, 5, "The marking came back garbled (invalid type"},
      {Json::array(), 5, "The marking came back garbled ("},
  };
  for (const auto& c : cases) {
    Marker m;
    m.http->answer(200, claude_answer(c.answer));
    auto r = m.mark(request({{"max", c.max}}));
    if (c.want.is_string()) {
      ASSERT_FALSE(r.ok) << c.answer;
      EXPECT_EQ(r.value.get<std::string>().rfind(c.want.get<std::string>(), 0), 0u) << r.value;
    } else {
      ASSERT_TRUE(r.ok) << r.value;
      EXPECT_EQ(r.value, c.want);
    }
  }
}

TEST(MarkAnswer, ResultKeepsDeclaredOrder) {
  Marker m;
  m.http->answer(200, claude_answer({{"improve", "i"}, {"marks", 1}, {"points", Json::array()}, {"feedback", "f"}}));
  std::optional<std::string> text;
  m.d.dispatch(Invocation{"mark_answer", Json{{"req", request()}}}, Resolver([&](bool, std::string t) { text = t; }));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind(R"({"marks":1,"points":[],"feedback":"f","improve":"i","by":"claude","note":"It didn't)", 0), 0u)
      << *text;
}

TEST(MarkAnswer, Prompt) {
  Marker m;
  m.http->answer(200, claude_answer({{"marks", 1}, {"points", Json::array()}}));
  ASSERT_TRUE(m.mark({{"subject", " Chemistry\n"}, {"question", "\tWhy?\nExplain. "}, {"scheme", " one\ntwo "},
                      {"max", 3}, {"answer", "\n because\n\nof this  "}})
                  .ok);
  EXPECT_EQ(m.last_user(),
            "Subject: Chemistry\nMaximum mark: 3\n\n<question>\nWhy?\nExplain.\n</question>\n\n<mark_scheme>\none\ntwo\n"
            "</mark_scheme>\n\n<student_answer>\nbecause\n\nof this\n</student_answer>\n\nMark the answer out of 3.");
  auto body = m.last_body();
  EXPECT_EQ(body["system"][0]["text"], marking::system_prompt());
  EXPECT_EQ(body["output_config"]["format"]["schema"], marking::schema());
  EXPECT_EQ(body["output_config"]["format"]["schema"]["properties"]["points"]["items"]["required"],
            Json({"point", "hit", "evidence"}));
  EXPECT_EQ(body["max_tokens"], 8000);

  Marker empty;
  empty.http->answer(200, claude_answer({{"marks", 1}, {"points", Json::array()}}));
  ASSERT_TRUE(empty.mark(request({{"subject", ""}})).ok);
  EXPECT_EQ(empty.last_user().rfind("Subject: \nMaximum mark: 2\n", 0), 0u);
}

TEST(MarkAnswer, AnswerIsCutByCharacters) {
  const std::string emoji = "\U0001F600";
  struct Case {
    std::string answer;
    std::string sent;
  };
  const Case cases[] = {
      {std::string(12'001, 'a'), std::string(12'000, 'a')},
      {std::string(11'999, 'a') + emoji + "b", std::string(11'999, 'a') + emoji},
      {std::string(11'999, 'a') + "\u00e9", std::string(11'999, 'a') + "\u00e9"},
  };
  for (const auto& c : cases) {
    Marker m;
    m.http->answer(200, claude_answer({{"marks", 1}, {"points", Json::array()}}));
    ASSERT_TRUE(m.mark(request({{"answer", c.answer}})).ok);
    const std::string user = m.last_user();
    EXPECT_NE(user.find("<student_answer>\n" + c.sent + "\n</student_answer>"), std::string::npos);
  }
}

TEST(MarkAnswer, ClaudeErrorsPassThrough) {
  Marker m;
  m.http->answer(200, testing::claude_reply({"{}"}, "refusal").dump());
  EXPECT_EQ(m.mark(request()).value, "The model wouldn't answer that one. Mark it yourself from the scheme.");
  m.http->answer(503, "");
  EXPECT_EQ(m.mark(request()).value, "Claude couldn't answer: the API is busy.");
}

}  // namespace
}  // namespace orvane
