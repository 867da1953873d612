#include "plan/plan.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "config/normalize.hpp"
#include "core/json_files.hpp"
#include "fakes/fake_curriculum.hpp"
#include "fakes/test_app.hpp"
#include "plan/plan_commands.hpp"

namespace orvane {
namespace {

using testing::FakeCurriculum;
using Kind = PlanEntry::Kind;

BlockCfg block(const char* start, std::uint32_t weeks, const char* kind, std::uint8_t year = 10,
               const char* code = "A1", const char* label = "Block") {
  return BlockCfg{start, weeks, kind, label, year, code};
}

SubjectCfg subject(const char* id, std::vector<double> topic_hours, double term, double summer = 0,
                   const char* pace = "ahead") {
  SubjectCfg s;
  s.id = id;
  s.name = id;
  s.sections = {"S1", "S2"};
  for (std::size_t i = 0; i < topic_hours.size(); ++i)
    s.topics.push_back(TopicCfg{std::to_string(i + 1), fmt::format("Topic {}", i + 1), topic_hours[i]});
  s.rates = {RateBand{1, term, summer}};
  s.pace = pace;
  return s;
}

PlanConfig config_of(std::vector<SubjectCfg> subjects, std::vector<BlockCfg> blocks) {
  PlanConfig c;
  c.subjects = std::move(subjects);
  c.blocks = std::move(blocks);
  c.reviewGaps = {7, 21, 56};
  return c;
}

// A week's entries of one subject in a short form: "t a:1 1 1/3", "t a:1 0.5 3/3 final", "r S1 1", "f Label 0.5".
std::string entries_text(const std::vector<PlanEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (!out.empty()) out += ", ";
    switch (e.kind) {
      case Kind::topic:
        out += fmt::format("t {} {} {}/{}{}", e.text, e.hours, e.partNo, e.parts, e.final ? " final" : "");
        break;
      case Kind::rev:
        out += fmt::format("r {} {}", e.text, e.hours);
        break;
      case Kind::fixed:
        out += fmt::format("f {} {}", e.text, e.hours);
        break;
    }
  }
  return out;
}

std::vector<std::string> weeks_of(const BuiltPlan& plan, std::size_t slot = 0) {
  std::vector<std::string> out;
  for (const auto& w : plan.weeks) out.push_back(entries_text(w.plan.at(slot)));
  return out;
}

std::map<std::string, std::uint32_t> due_of(const BuiltPlan& plan) {
  return {plan.topicDue.begin(), plan.topicDue.end()};
}

const FakeCurriculum no_content;

TEST(PlanPouring, SplitsTopicsAtTheWeekAndRevisesAfterTheLast) {
  auto plan =
      build_plan(config_of({subject("a", {2.5, 1}, 1.0)}, {block("2026-09-07", 5, "term")}), nullptr, no_content);
  EXPECT_EQ(weeks_of(plan), (std::vector<std::string>{
                                "t a:1 1 1/3",
                                "t a:1 1 2/3",
                                "t a:1 0.5 3/3 final, t a:2 0.5 1/1",
                                "t a:2 0.5 1/1 final, r S1 0.5",
                                "r S2 1",
                            }));
  EXPECT_EQ(due_of(plan), (std::map<std::string, std::uint32_t>{{"a:1", 3}, {"a:2", 4}}));
  EXPECT_EQ(plan.subjects[0].contentEndsWeek, 4u);
  EXPECT_TRUE(plan.unscheduled.empty());
}

TEST(PlanPouring, RateBandsByWeekAndKind) {
  auto s = subject("a", {40, 40, 40}, 1.0, 0.5);
  s.rates = {RateBand{1, 1, 0.5}, RateBand{3, 2, 0.25}, RateBand{3, 3, 0.75}};
  s.weekly = {WeeklyCfg{"Vocab", 0.5, "note"}};
  auto plan = build_plan(
      config_of({s}, {block("2026-09-07", 3, "term"), block("2026-09-28", 1, "half"), block("2026-10-05", 1, "holiday"),
                      block("2026-10-12", 1, "summer"), block("2026-10-19", 1, "exam")}),
      nullptr, no_content);
  EXPECT_EQ(weeks_of(plan), (std::vector<std::string>{
                                "f Vocab 0.5, t a:1 1 1/40",
                                "f Vocab 0.5, t a:1 1 2/40",
                                "f Vocab 0.5, t a:1 3 3/40",
                                "",
                                "",
                                "t a:1 0.75 6/40",
                                "",
                            }));
  EXPECT_EQ(plan.examStart, "2026-10-19");
  EXPECT_EQ(plan.unscheduled, (std::vector<std::string>{"a:2", "a:3"}));
}

TEST(PlanPouring, FixedPiecesWithoutHoursAndSchoolPace) {
  auto fixed_only = subject("a", {1}, 0.0);
  fixed_only.weekly = {WeeklyCfg{"Timed writing piece", 1, "n"}};
  auto school = subject("b", {1, 1}, 2.5, 0, "school");
  school.sections = {"A", "B"};
  auto plan = build_plan(config_of({fixed_only, school}, {block("2026-09-07", 2, "term")}), nullptr, no_content);
  EXPECT_EQ(weeks_of(plan, 0), (std::vector<std::string>{"f Timed writing piece 1", "f Timed writing piece 1"}));
  EXPECT_EQ(weeks_of(plan, 1), (std::vector<std::string>{"r A 1, r B 1, r A 0.5", "r B 1, r A 1, r B 0.5"}));
  EXPECT_TRUE(due_of(plan).empty());
  // Only the subject paced ahead lists its unpoured topic.
  EXPECT_EQ(plan.unscheduled, (std::vector<std::string>{"a:1"}));
  EXPECT_EQ(plan.subjects[1].pace, "school");
  EXPECT_EQ(plan.subjects[1].contentEndsWeek, 0u);
}

TEST(PlanWeeks, NumberedAcrossBlocks) {
  auto plan = build_plan(config_of({}, {block("2026-09-07", 7, "term"), block("2026-10-26", 1, "half"),
                                        block("2026-13-01", 3, "term"), block("2026-11-02", 7, "term")}),
                         nullptr, no_content);
  ASSERT_EQ(plan.weeks.size(), 15u);
  std::vector<std::uint32_t> term_weeks;
  for (const auto& w : plan.weeks) term_weeks.push_back(w.termWeek);
  EXPECT_EQ(term_weeks, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 0, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(plan.weeks[6].start, "2026-10-19");
  EXPECT_TRUE(plan.weeks[6].last);
  EXPECT_TRUE(plan.weeks[7].first && plan.weeks[7].last);
  EXPECT_EQ(plan.weeks[8].start, "2026-11-02");
  EXPECT_EQ(plan.weeks[14].n, 15u);
  EXPECT_EQ(plan.examStart, plan.weeks.back().start);

  auto none = build_plan(config_of({subject("a", {1, 2}, 1)}, {block("bad", 3, "term")}), nullptr, no_content);
  EXPECT_TRUE(none.weeks.empty());
  EXPECT_TRUE(none.tests.empty());
  EXPECT_EQ(none.examStart, "");
  EXPECT_EQ(none.unscheduled, (std::vector<std::string>{"a:1", "a:2"}));
}

TEST(PlanWeeks, ARunawayBlockIsCut) {
  auto plan =
      build_plan(config_of({subject("a", {1}, 1)}, {block("9999-12-27", 4000000000u, "term")}), nullptr, no_content);
  EXPECT_EQ(plan.weeks.size(), kMaxPlanWeeks);
  EXPECT_EQ(plan.weeks.back().start, "10009-12-21");
  auto nan = subject("b", {std::numeric_limits<double>::quiet_NaN()}, std::numeric_limits<double>::infinity());
  auto nan_plan = build_plan(config_of({nan}, {block("2026-09-07", 2, "term")}), nullptr, no_content);
  EXPECT_EQ(weeks_of(nan_plan), (std::vector<std::string>{"", ""}));
}

TEST(PlanCatchUp, RestartsUnfinishedTopicsAndSkipsDoneOnes) {
  const auto cfg = config_of({subject("a", {2, 2, 2, 2, 2}, 1)}, {block("2026-09-07", 12, "term")});
  CatchUp catch_up{6, {"a:1", "a:2", "a:4"}};
  auto plan = build_plan(cfg, &catch_up, no_content);
  EXPECT_EQ(weeks_of(plan), (std::vector<std::string>{
                                "t a:1 1 1/2",
                                "t a:1 1 2/2 final",
                                "t a:2 1 1/2",
                                "t a:2 1 2/2 final",
                                "t a:3 1 1/2",
                                "t a:3 1 1/2",
                                "t a:3 1 2/2 final",
                                "t a:5 1 1/2",
                                "t a:5 1 2/2 final",
                                "r S1 1",
                                "r S2 1",
                                "r S1 1",
                            }));
  EXPECT_EQ(due_of(plan), (std::map<std::string, std::uint32_t>{{"a:1", 2}, {"a:2", 4}, {"a:3", 7}, {"a:5", 9}}));
  EXPECT_EQ(plan.unscheduled, (std::vector<std::string>{"a:4"}));
  EXPECT_EQ(plan.subjects[0].contentEndsWeek, 9u);

  // Nothing done: the subject starts again from its first topic.
  CatchUp again{3, {}};
  auto restarted = build_plan(cfg, &again, no_content);
  EXPECT_EQ(weeks_of(restarted)[2], "t a:1 1 1/2");
  EXPECT_EQ(due_of(restarted).at("a:1"), 4u);

  // A catch-up after the last week changes nothing.
  CatchUp late{13, {"a:1"}};
  EXPECT_EQ(weeks_of(build_plan(cfg, &late, no_content)), weeks_of(build_plan(cfg, nullptr, no_content)));

  // A restart clears what was due before it: topics it cannot fit are unscheduled, not due in an earlier week.
  const auto short_cfg = config_of({subject("a", {1, 1, 1, 1}, 1)}, {block("2026-09-07", 5, "term")});
  CatchUp from_four{4, {}};
  auto squeezed = build_plan(short_cfg, &from_four, no_content);
  EXPECT_EQ(due_of(squeezed), (std::map<std::string, std::uint32_t>{{"a:1", 4}, {"a:2", 5}}));
  EXPECT_EQ(squeezed.unscheduled, (std::vector<std::string>{"a:3", "a:4"}));

  // Skipping starts at the catch-up week itself.
  CatchUp from_one{1, {"a:2"}};
  auto skipped = build_plan(config_of({subject("a", {1, 1, 1}, 2)}, {block("2026-09-07", 3, "term")}), &from_one, no_content);
  EXPECT_EQ(weeks_of(skipped)[0], "t a:1 1 1/1 final, t a:3 1 1/1 final");
  EXPECT_EQ(due_of(skipped), (std::map<std::string, std::uint32_t>{{"a:1", 1}, {"a:3", 1}}));

  // The last topic skipped as done keeps the week content ended before the catch-up, or 0.
  CatchUp last_done{2, {"a:5"}};
  EXPECT_EQ(build_plan(cfg, &last_done, no_content).subjects[0].contentEndsWeek, 0u);
}

TEST(PlanCatchUp, ARepeatedSubjectIdClearsWhatItRestarts) {
  // The later of two subjects with one id has a topic id the earlier one poured after the
  // catch-up; the later one's own restart clears it, as it did when subjects were poured one
  // after the other.
  const auto cfg = config_of({subject("a", {1, 1, 1}, 1), subject("a", {1}, 0)}, {block("2026-09-07", 5, "term")});
  CatchUp catch_up{3, {}};
  auto plan = build_plan(cfg, &catch_up, no_content);
  EXPECT_EQ(due_of(plan), (std::map<std::string, std::uint32_t>{{"a:2", 4}, {"a:3", 5}}));
  EXPECT_EQ(plan.unscheduled, (std::vector<std::string>{"a:1", "a:1"}));
  // Without a catch-up the later subject clears nothing.
  EXPECT_EQ(due_of(build_plan(cfg, nullptr, no_content)),
            (std::map<std::string, std::uint32_t>{{"a:1", 1}, {"a:2", 2}, {"a:3", 3}}));
}

TEST(PlanCatchUp, ReaderForms) {
  auto object = catch_up_from_value(Json::parse(R"({"fromWeek": 4, "done": ["a:1"], "at": "2027-01-01"})"));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->fromWeek, 4u);
  EXPECT_EQ(object->done, (std::vector<std::string>{"a:1"}));
  auto list = catch_up_from_value(Json::parse(R"([5, ["b:2"]])"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->fromWeek, 5u);
  EXPECT_EQ(catch_up_from_value(Json::parse(R"({"fromWeek": 4})")).error(), "missing field `done`");
  EXPECT_EQ(catch_up_from_value(Json("x")).error(), "invalid type: string \"x\", expected struct CatchUp");
  EXPECT_EQ(catch_up_from_value(Json::parse("[1]")).error(),
            "invalid length 1, expected struct CatchUp with 2 elements");
}

std::vector<std::string> tests_text(const BuiltPlan& plan) {
  std::vector<std::string> out;
  for (const auto& t : plan.tests)
    out.push_back(fmt::format("{} {} {} {} [{}]", t.id, t.kind, t.title, t.mins, fmt::join(t.subjects, ",")));
  return out;
}

TEST(PlanTests, RetrievalTimedAndMocks) {
  auto plan = build_plan(config_of({subject("a", {40}, 1), subject("b", {40}, 1)},
                                   {block("2026-09-07", 7, "term", 10, "A1"), block("2026-10-26", 7, "term", 11, "A2"),
                                    block("2026-12-14", 1, "term", 11, "S1")}),
                         nullptr, no_content);
  EXPECT_EQ(tests_text(plan), (std::vector<std::string>{
                                  "ret-2 retrieval Retrieval test 30 [a,b]",
                                  "ret-4 retrieval Retrieval test 30 [a,b]",
                                  "ret-6 retrieval Retrieval test 30 [a,b]",
                                  "timed-7 timed Timed paper section 45 [a,b]",
                                  "ret-8 retrieval Retrieval test 30 [a,b]",
                                  "ret-10 retrieval Retrieval test 30 [a,b]",
                                  "ret-12 retrieval Retrieval test 30 [a,b]",
                                  "ret-14 retrieval Retrieval test 30 [a,b]",
                                  "mock-14 mock Full mock 240 [a,b]",
                                  "timed-15 timed Timed paper section 60 [a,b]",
                              }));
  EXPECT_EQ(plan.tests[0].desc,
            "Two questions per subject from anything you have covered so far. From memory, no notes. Give yourself "
            "a % per subject.");
}

TEST(PlanTests, TimedRotationCoverageAndEaster) {
  // b starts in week 2 and c in week 4 (their bands begin there), so the rotation meets a growing list.
  auto b = subject("b", {40}, 1);
  b.rates = {RateBand{2, 1, 0}};
  auto c = subject("c", {40}, 1);
  c.rates = {RateBand{4, 1, 0}};
  auto idle = subject("idle", {1}, 0);
  auto plan = build_plan(
      config_of({subject("a", {40}, 1), idle, b, c},
                {block("2026-09-07", 1, "term", 10, "A1"), block("2026-09-14", 1, "term", 10, "S1"),
                 block("2026-09-21", 1, "holiday", 10, "H", "Easter holiday"), block("2026-09-28", 1, "term", 10, "U1"),
                 block("2026-10-05", 1, "term", 10, "S1"), block("2026-10-12", 1, "half", 10, "A2"),
                 block("2026-10-19", 2, "holiday", 11, "H", "Easter holiday"),
                 block("2026-11-02", 1, "holiday", 11, "H", "easter"), block("2026-11-09", 1, "exam", 11, "X")}),
      nullptr, no_content);
  EXPECT_EQ(tests_text(plan), (std::vector<std::string>{
                                  "timed-1 timed Timed paper section 45 [a]",
                                  "ret-2 retrieval Retrieval test 30 [a,b]",
                                  "timed-2 timed Timed paper section 45 [a,b]",
                                  "timed-4 timed Timed paper section 45 [b,c]",
                                  "ret-5 retrieval Retrieval test 30 [a,b,c]",
                                  "timed-5 timed Timed paper section 45 [a,b]",
                                  "mock-7 mock Easter full papers 240 [a,idle,b,c]",
                              }));
}

TEST(PlanTests, NothingCoveredMeansNoTests) {
  auto plan =
      build_plan(config_of({subject("a", {1}, 0)}, {block("2026-09-07", 2, "term", 11, "A2"),
                                                    block("2026-09-21", 2, "holiday", 11, "H", "Easter holiday")}),
                 nullptr, no_content);
  EXPECT_TRUE(plan.tests.empty());
}

TEST(PlanTests, ARepeatedSubjectIdIsListedOnce) {
  auto first = subject("a", {1}, 1);
  auto second = subject("a", {1, 1}, 0);
  second.name = "second";
  auto plan = build_plan(config_of({first, second}, {block("2026-09-07", 2, "term", 11, "A2")}), nullptr, no_content);
  EXPECT_EQ(plan.subject_keys, (std::vector<std::string>{"a"}));
  EXPECT_EQ(plan.subjects.size(), 2u);
  // The second subject's (empty) weeks replace the first's, as a later key of a map would.
  EXPECT_EQ(weeks_of(plan), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(plan.tests.empty());
  first.weekly = {WeeklyCfg{"w", 1, ""}};
  auto both = build_plan(config_of({second, first}, {block("2026-09-07", 2, "term", 11, "A2")}), nullptr, no_content);
  EXPECT_EQ(tests_text(both),
            (std::vector<std::string>{"ret-2 retrieval Retrieval test 30 [a]", "mock-2 mock Full mock 240 [a]"}));
}

TEST(PlanTopics, ContentFromTheCurriculum) {
  FakeCurriculum curriculum;
  curriculum.statement_rows[{"a", "1"}] = {SpecStatement{"1.A", "Knows it"}};
  curriculum.video_rows["a:1"] = {PlanVideo{"aaaaaaaaaaa", "Built in", "Channel"}};
  curriculum.video_rows["a:2"] = {PlanVideo{"bbbbbbbbbbb", "Built in", "Channel"}};
  curriculum.lessons = {"a:2"};
  curriculum.ref_rows["a"] = {"1.1", "1.2"};
  auto s = subject("a", {1, 1}, 1);
  s.topics[1].videos = {VideoCfg{"ccccccccccc", "Mine"}};
  auto plan =
      build_plan(config_of({s, subject("other", {1}, 1)}, {block("2026-09-07", 1, "term")}), nullptr, curriculum);
  const auto& topics = plan.subjects[0].topics;
  EXPECT_EQ(topics[0].statements, (std::vector<SpecStatement>{{"1.A", "Knows it"}}));
  EXPECT_EQ(topics[0].videos, curriculum.video_rows["a:1"]);
  EXPECT_EQ(topics[1].videos, (std::vector<PlanVideo>{{"ccccccccccc", "Mine", ""}}));
  EXPECT_FALSE(topics[0].lesson);
  EXPECT_TRUE(topics[1].lesson);
  EXPECT_EQ(topics[1].idx, 1u);
  EXPECT_EQ(plan.subjects[0].specRefs, (std::vector<std::string>{"1.1", "1.2"}));
  EXPECT_TRUE(plan.subjects[1].specRefs.empty());
  EXPECT_TRUE(plan.subjects[1].topics[0].statements.empty());
}

// Two subjects over six weeks: one poured ahead, one paced by school with a weekly piece.
PlanConfig golden_config() {
  auto a = subject("a", {1.5, 0.75}, 1.0, 0.5);
  a.name = "Alpha";
  a.full = "Alpha Board (1A)";
  a.color = "var(--maths)";
  a.papers = "One paper";
  a.spec = "https://example.org/a";
  a.resources = {ResourceLink{"Site", "https://example.org"}};
  a.topics[0].objectives = {"Do it"};
  a.topics[0].watch = "Careful";
  a.topics[1].url = "https://example.org/t";
  auto b = subject("b", {2}, 1.5, 0, "school");
  b.weekly = {WeeklyCfg{"Vocabulary and speaking", 0.5, "Out loud"}};
  auto config = config_of({a, b}, {block("2026-09-07", 2, "term", 10, "A1", "Autumn 1"),
                                   block("2026-09-21", 1, "half", 10, "H", "October half-term"),
                                   block("2026-09-28", 1, "term", 11, "A2", "Autumn 2"),
                                   block("2026-10-05", 1, "holiday", 11, "H", "Easter holiday"),
                                   block("2026-10-12", 1, "exam", 11, "X", "Exam season")});
  normalize_plan_config(config);
  return config;
}

std::string golden(const char* name) {
  std::ifstream in(std::string(ORVANE_TEST_DATA) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  std::string out = text.str();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(PlanJson, GoldenTwoSubjectPlan) {
  FakeCurriculum curriculum;
  curriculum.lessons = {"a:1"};
  curriculum.video_rows["a:1"] = {PlanVideo{"aaaaaaaaaaa", "Intro", "Channel"}};
  curriculum.statement_rows[{"a", "2"}] = {SpecStatement{"2.A", "States it"}};
  curriculum.ref_rows["a"] = {"1", "2"};
  const auto config = golden_config();
  EXPECT_EQ(serialize_plan(build_plan(config, nullptr, curriculum)), golden("plan_two_subjects.json"));
  CatchUp catch_up{2, {"a:2"}};
  EXPECT_EQ(serialize_plan(build_plan(config, &catch_up, curriculum)), golden("plan_two_subjects_catch_up.json"));
  // A configuration given up to the build (as a plan request does) gives the same plan.
  EXPECT_EQ(serialize_plan(build_plan(PlanConfig(config), &catch_up, curriculum)),
            golden("plan_two_subjects_catch_up.json"));
}

// Random configurations within the normalised ranges, with and without a catch-up.
TEST(PlanInvariants, HoldForGeneratedConfigurations) {
  std::mt19937 random(20261216);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const char* kinds[] = {"term", "half", "holiday", "summer", "exam"};
  for (int round = 0; round < 300; ++round) {
    PlanConfig config;
    int subjects = pick(0, 5);
    for (int s = 0; s < subjects; ++s) {
      std::vector<double> hours;
      for (int t = pick(0, 8); t > 0; --t) hours.push_back(pick(2, 160) / 4.0 - 0.25 * pick(0, 1) * 0.37);
      auto cfg = subject(fmt::format("s{}", s).c_str(), hours, pick(0, 12) / 4.0, pick(0, 8) / 4.0,
                         pick(0, 3) == 0 ? "school" : "ahead");
      if (pick(0, 2) == 0)
        cfg.rates.push_back(RateBand{static_cast<std::uint32_t>(pick(1, 30)), pick(0, 20) / 8.0, 0.3});
      if (pick(0, 3) == 0) cfg.weekly = {WeeklyCfg{"w", pick(1, 40) / 4.0, ""}};
      config.subjects.push_back(cfg);
    }
    for (int b = pick(0, 8); b > 0; --b)
      config.blocks.push_back(block(fmt::format("2026-{:02}-07", pick(1, 12)).c_str(), pick(1, 12), kinds[pick(0, 4)],
                                    static_cast<std::uint8_t>(pick(10, 11)), pick(0, 1) ? "A2" : "A1"));
    normalize_plan_config(config);
    std::optional<CatchUp> catch_up;
    if (pick(0, 1)) {
      catch_up = CatchUp{static_cast<std::uint32_t>(pick(1, 60)), {}};
      for (const auto& s : config.subjects)
        for (const auto& t : s.topics)
          if (pick(0, 2) == 0) catch_up->done.push_back(s.id + ":" + t.code);
    }
    const auto plan = build_plan(config, catch_up ? &*catch_up : nullptr, no_content);
    const auto text = serialize_plan(plan);
    ASSERT_EQ(Json::parse(text)["weeks"].size(), plan.weeks.size());

    // Each topic's pieces since its last restart add up to its hours, and its due week is its last piece's.
    const std::uint32_t from = catch_up ? catch_up->fromWeek : 0;
    std::map<std::string, double> poured;
    std::map<std::string, std::uint32_t> last_piece;
    std::map<std::string, bool> finished;
    for (std::size_t slot = 0; slot < plan.subject_keys.size(); ++slot) {
      for (const auto& week : plan.weeks) {
        for (const auto& e : week.plan[slot]) {
          EXPECT_GT(e.hours, 0.0);
          if (e.kind == Kind::rev) {
            EXPECT_LE(e.hours, 1.0);
          }
          if (e.kind != Kind::topic) continue;
          if (catch_up && week.n >= from && last_piece.count(e.text) && last_piece[e.text] < from) {
            poured[e.text] = 0;
            finished[e.text] = false;
          }
          EXPECT_GE(e.partNo, 1u);
          EXPECT_LE(e.partNo, e.parts);
          poured[e.text] += e.hours;
          last_piece[e.text] = week.n;
          if (e.final) finished[e.text] = true;
        }
      }
    }
    std::set<std::string> ids;
    for (const auto& s : plan.subjects)
      for (const auto& t : s.topics) {
        if (finished[t.id]) {
          EXPECT_NEAR(poured[t.id], t.hours, 0.011) << t.id << " round " << round;
        }
      }
    for (const auto& [id, week] : plan.topicDue) {
      EXPECT_TRUE(ids.insert(id).second);
      EXPECT_EQ(week, last_piece[id]) << id << " round " << round;
    }
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(GetPlan, BuildsTheProfilesPlanWithOrWithoutCatchUp) {
  testing::TestApp t;
  FakeCurriculum curriculum;
  Dispatcher dispatcher(t.app);
  const auto folder = t.root.path() / "profile";
  std::filesystem::create_directories(folder);
  register_plan_commands(dispatcher,
                         PlanSources{[&](const App&) -> Result<std::filesystem::path> { return folder; }, &curriculum});
  ASSERT_TRUE(write_json_atomic(folder / "config.json", plan_config_to_value(golden_config())));
  auto call = [&](Json args) { return testing::TestApp::call(dispatcher, "get_plan", std::move(args)); };
  auto plain = call(Json::object());
  ASSERT_TRUE(plain.ok) << plain.value;
  EXPECT_EQ(plain.value, call({{"catchUp", nullptr}}).value);
  EXPECT_EQ(plain.value, testing::TestApp::call(dispatcher, "get_plan", Json()).value);
  EXPECT_EQ(plain.value["topicDue"], Json::parse(R"({"a:1":2,"a:2":4})"));

  auto caught_up = call({{"catchUp", {{"fromWeek", 2}, {"done", Json::array({"a:2"})}, {"at", "2026-09-14"}}}});
  ASSERT_TRUE(caught_up.ok) << caught_up.value;
  EXPECT_EQ(caught_up.value["unscheduled"], Json::parse(R"(["a:2"])"));
  EXPECT_EQ(call({{"catchUp", Json::parse("[2, [\"a:2\"]]")}}).value, caught_up.value);

  EXPECT_EQ(call({{"catchUp", {{"fromWeek", 2}}}}).value,
            "invalid args `catchUp` for command `get_plan`: missing field `done`");
  EXPECT_EQ(call({{"catchUp", Json::parse("[2]")}}).value,
            "invalid args `catchUp` for command `get_plan`: invalid length 1, expected struct CatchUp with 2 elements");
}

}  // namespace
}  // namespace orvane
