#include <gtest/gtest.h>

#include "coach/coach.hpp"
#include "fakes/fake_claude.hpp"

namespace orvane {
namespace {

using testing::claude_answer;
using testing::ClaudeFixture;

std::string words(std::size_t n, const char* gap = " ") {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += (i ? std::string(gap) : std::string()) + "word";
  return text;
}

Json request(Json changes = Json::object()) {
  Json req = {{"subjectId", "bus"}, {"question", "Evaluate the decision."}, {"scheme", "Level 3: judgement"},
              {"max", 12}, {"essay", words(40)}};
  req.update(changes);
  return req;
}

Json skill(const char* key, int band) {
  return {{"key", key}, {"band", band}, {"did_well", std::string("good ") + key}, {"next_step", "more"}};
}

Json answer(Json changes = Json::object()) {
  Json a = {{"level", "Level 2 of 3"},
            {"marks", 6},
            {"summary", "s"},
            {"skills", Json::array({skill("AO1", 2)})},
            {"next_level", "n"},
            {"improved", {{"original", "o"}, {"rewrite", "r"}, {"why", "w"}}}};
  a.update(changes);
  return a;
}

struct Coach : ClaudeFixture {
  explicit Coach(std::string key = "sk-ant-test-key") : ClaudeFixture(std::move(key)) { register_coach_commands(d); }
  testing::Settled coach(Json req) { return call("coach_essay", {{"req", std::move(req)}}); }
};

TEST(CoachEssay, ChecksInOrderBeforeTheKey) {
  const char* const board = "The essay coach covers English Literature, English Language, Business and Economics.";
  const char* const short_ = "That's too short to coach \u2014 write the answer out in full first.";
  const char* const no_question = "Say what the question is and how many marks it's worth.";
  Json no_scheme = request();
  no_scheme.erase("scheme");
  struct Case {
    Json req;
    const char* want;  // nullptr: passes to Claude
  };
  const Case cases[] = {
      {request({{"subjectId", "Bus"}}), board},
      {request({{"subjectId", "bus "}}), board},
      {request({{"subjectId", "maths"}}), board},
      {request({{"subjectId", "maths"}, {"essay", "short"}}), board},
      {request({{"essay", words(29)}}), short_},
      {request({{"essay", words(29, "\n\t ")}}), short_},
      {request({{"essay", words(29)}, {"max", 0}}), short_},
      {request({{"max", 0}}), no_question},
      {request({{"question", " \n "}}), no_question},
      {request({{"essay", words(30, "\n")}}), nullptr},
      {no_scheme, nullptr},
  };
  for (const auto& c : cases) {
    Coach k("");
    auto r = k.coach(c.req);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.want ? c.want : "Sign in (free) to get AI marking, or add your own Anthropic key in Settings \u2192 AI marking.")
        << c.req;
    EXPECT_TRUE(k.http->sent.empty());
  }
  Json no_essay = request();
  no_essay.erase("essay");
  Coach k;
  EXPECT_EQ(k.coach(no_essay).value, "invalid args `req` for command `coach_essay`: missing field `essay`");
}

TEST(CoachEssay, RebuildsSkillsInBoardOrder) {
  struct Case {
    Json answer;
    std::uint32_t max;
    Json want_skills;  // key, band pairs; a string: the garbled error starts with it
    std::uint32_t want_marks = 6;
  };
  const Case cases[] = {
      {answer({{"skills", {skill("AO2", 3), skill("AO1", 0), skill("AO9", 2), skill("AO1", 4)}}}), 12,
       Json{{"AO1", 1}, {"AO2", 3}}},
      {answer({{"skills", {skill("AO3b", 7), skill("ao1", 2), skill("AO3a", 4)}}}), 12, Json{{"AO3a", 4}, {"AO3b", 4}}},
      {answer({{"marks", 40}}), 34, Json{{"AO1", 2}}, 34},
      {answer({{"skills", Json::array()}}), 12, Json::object()},
      {answer({{"skills", {skill("AO1", -1)}}}), 12, "The marking came back garbled (skills[0]: `band` must be a whole number"},
      {answer({{"improved", {{"original", "o"}, {"why", "w"}}}}), 12,
       "The marking came back garbled (improved: missing field `rewrite`). Try again."},
  };
  for (const auto& c : cases) {
    Coach k;
    k.http->answer(200, claude_answer(c.answer));
    auto r = k.coach(request({{"max", c.max}}));
    if (c.want_skills.is_string()) {
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.value.get<std::string>().rfind(c.want_skills.get<std::string>(), 0), 0u) << r.value;
      continue;
    }
    ASSERT_TRUE(r.ok) << r.value;
    Json got = Json::object();
    for (const auto& s : r.value["skills"]) got[s["key"].get<std::string>()] = s["band"];
    EXPECT_EQ(got, c.want_skills) << c.answer;
    std::vector<std::string> order;
    for (const auto& s : r.value["skills"]) order.push_back(s["key"]);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << r.value;  // the board's order is alphabetical here
    EXPECT_EQ(r.value["marks"], c.want_marks);
    EXPECT_EQ(r.value["by"], "claude");
    EXPECT_TRUE(r.value["note"].is_null());
  }
}

TEST(CoachEssay, FirstEntryForAKeyIsKept) {
  Coach k;
  Json missing_did_well = skill("KU", 2);
  missing_did_well.erase("did_well");
  k.http->answer(200, claude_answer(answer({{"skills", {missing_did_well, skill("KU", 3)}}, {"note", "x"}, {"by", "y"}})));
  auto r = k.coach(request({{"subjectId", "econ"}}));
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, Json::parse(R"({"level":"Level 2 of 3","marks":6,"summary":"s",
    "skills":[{"key":"KU","band":2,"did_well":"","next_step":"more"}],"next_level":"n",
    "improved":{"original":"o","rewrite":"r","why":"w"},"by":"claude","note":null})"));
}

TEST(CoachEssay, PromptSchemaAndMessage) {
  const auto* lit = find_board("englit");
  ASSERT_NE(lit, nullptr);
  const std::string prompt = coach::system_prompt(*lit);
  EXPECT_EQ(prompt.rfind("You are a senior examiner for AQA GCSE English Literature (8702). ", 0), 0u);
  EXPECT_NE(prompt.find("What the board assesses:\n- AO1 (Response and references): "), std::string::npos);
  EXPECT_NE(prompt.find("\n\nLevels: There are six levels"), std::string::npos);
  EXPECT_NE(prompt.find("\n\nHow to mark:\n"), std::string::npos);
  for (const char* id : {"bus", "econ", "englang", "englit"}) {
    const auto* board = find_board(id);
    ASSERT_NE(board, nullptr);
    for (const auto& s : board->skills) EXPECT_GE(s.description.size(), 70u) << s.key;
    Json keys = Json::array();
    for (const auto& s : board->skills) keys.push_back(s.key);
    EXPECT_EQ(coach_schema(*board)["properties"]["skills"]["items"]["properties"]["key"]["enum"], keys);
  }
  EXPECT_EQ(find_board("englang")->skills.size(), 6u);

  struct Case {
    Json scheme;  // null: left out
    bool lines;
  };
  for (const auto& c : {Case{nullptr, false}, Case{"  \n ", false}, Case{" AO1 6 marks ", true}}) {
    Coach k;
    k.http->answer(200, claude_answer(answer()));
    Json req = request({{"question", " Q?\n"}, {"essay", "\n " + words(30) + " "}, {"max", 16}});
    if (c.scheme.is_null())
      req.erase("scheme");
    else
      req["scheme"] = c.scheme;
    ASSERT_TRUE(k.coach(req).ok);
    const std::string scheme = c.lines ? "<mark_scheme>\nAO1 6 marks\n</mark_scheme>\n\n" : "";
    EXPECT_EQ(k.last_user(), "Maximum mark: 16\n\n<question>\nQ?\n</question>\n\n" + scheme + "<student_answer>\n" +
                                 words(30) + "\n</student_answer>\n\nMark and coach this answer.");
    EXPECT_EQ(k.last_body()["max_tokens"], 12000);
    EXPECT_EQ(k.last_body()["system"][0]["text"], coach::system_prompt(*find_board("bus")));
  }
}

TEST(CoachEssay, EssayIsCutByCharacters) {
  Coach k;
  k.http->answer(200, claude_answer(answer()));
  const std::string essay = words(40) + std::string(20'000 - words(40).size() - 1, 'x') + "\U0001F600\U0001F600";
  ASSERT_TRUE(k.coach(request({{"essay", essay}})).ok);
  EXPECT_NE(k.last_user().find(essay.substr(0, essay.size() - 4) + "\n</student_answer>"), std::string::npos);
}

}  // namespace
}  // namespace orvane
