#include "plan/config_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "config/builtin_curriculum.hpp"
#include "config/calendar.hpp"
#include "config/normalize.hpp"
#include "core/json_files.hpp"
#include "fakes/fake_curriculum.hpp"
#include "fakes/test_app.hpp"
#include "profiles/profiles.hpp"

namespace orvane {
namespace {

using testing::FakeCurriculum;
using testing::TestApp;

SubjectCfg catalog_subject(const char* id, std::vector<const char*> codes) {
  SubjectCfg s;
  s.id = id;
  s.name = id;
  s.full = std::string(id) + " (0000)";
  s.color = std::string("var(--") + id + ")";
  s.sections = {"1 One"};
  for (auto code : codes) s.topics.push_back(TopicCfg{code, std::string("Topic ") + code, 1.5});
  s.rates = {RateBand{1, 1.0, 0.5}};
  s.pace = "ahead";
  return s;
}

std::chrono::system_clock::time_point noon(int y, unsigned m, unsigned d) {
  return std::chrono::sys_days(std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}) +
         std::chrono::hours(12);
}

class ConfigCommands : public ::testing::Test {
 protected:
  ConfigCommands() : dispatcher(t.app) {
    curriculum.catalog = {catalog_subject("maths", {"1.1", "1.2"}), catalog_subject("extra", {"A"}),
                          catalog_subject("bio", {"2.1"})};
    t.clock->set(noon(2026, 12, 16));
    std::filesystem::create_directories(folder());
    register_config_commands(dispatcher, PlanSources{[this](const App&) -> Result<std::filesystem::path> {
                                                       if (!has_profile) return fail("Create your account first.");
                                                       return folder();
                                                     },
                                                     &curriculum});
    register_calendar_commands(dispatcher);
  }
  std::filesystem::path folder() const { return t.root.path() / "profile"; }
  std::filesystem::path config_path() const { return folder() / "config.json"; }
  void write_text(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }
  std::string read_text(const std::filesystem::path& path) { return *read_file(path); }
  testing::Settled call(const std::string& name, Json args = Json::object()) {
    return TestApp::call(dispatcher, name, std::move(args));
  }

  TestApp t;
  FakeCurriculum curriculum;
  Dispatcher dispatcher;
  bool has_profile = true;
};

std::vector<std::string> ids_of(const Json& subjects) {
  std::vector<std::string> ids;
  for (const auto& s : subjects) ids.push_back(s["id"]);
  return ids;
}

TEST_F(ConfigCommands, AProfileWithProgressGetsTheDefaultWrittenOnce) {
  write_text(folder() / "state.json", "{}");
  auto first = call("get_config");
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(ids_of(first.value["subjects"]), (std::vector<std::string>{"maths", "bio"}));
  EXPECT_EQ(first.value["blocks"].size(), 22u);
  EXPECT_EQ(first.value["reviewGaps"], Json::parse("[7,21,56]"));
  ASSERT_TRUE(std::filesystem::exists(config_path()));
  const auto written = read_text(config_path());
  auto second = call("get_config");
  EXPECT_EQ(second.value, first.value);
  EXPECT_EQ(read_text(config_path()), written);
}

TEST_F(ConfigCommands, ANewProfileGetsTheCalendarFromThisWeekAndNothingWritten) {
  auto now = call("get_config");
  ASSERT_TRUE(now.ok);
  EXPECT_TRUE(now.value["subjects"].empty());
  EXPECT_EQ(now.value["blocks"][0]["start"], "2026-12-14");
  EXPECT_EQ(now.value["blocks"].back()["start"], "2028-05-08");
  EXPECT_EQ(now.value["reviewGaps"], Json::parse("[7,21,56]"));
  EXPECT_FALSE(std::filesystem::exists(config_path()));
  t.clock->advance(std::chrono::days(7));
  EXPECT_EQ(call("get_config").value["blocks"][0]["start"], "2026-12-21");

  // The same without any profile at all.
  has_profile = false;
  EXPECT_EQ(call("get_config").value["blocks"][0]["start"], "2026-12-21");

  // The exams are two summers after the school year that holds today, which starts on 1 August.
  has_profile = true;
  for (const auto& [day, exam_year] : {std::pair{noon(2026, 7, 31), "2027"}, std::pair{noon(2026, 8, 1), "2028"}}) {
    t.clock->set(day);
    auto blocks = call("get_config").value["blocks"];
    EXPECT_EQ(blocks.back()["kind"], "exam") << exam_year;
    EXPECT_EQ(blocks.back()["start"].get<std::string>().substr(0, 4), exam_year);
  }
}

TEST_F(ConfigCommands, AFileWithoutReviewGapsCountsAsUnreadable) {
  Json doc = plan_config_to_value(PlanConfig{{catalog_subject("mine", {"1"})}, default_blocks(), {7}});
  doc.erase("reviewGaps");
  write_text(config_path(), doc.dump());
  EXPECT_TRUE(call("get_config").value["subjects"].empty());
  write_text(folder() / "state.json", "{}");
  auto kept = [&] {
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
      if (entry.path().filename().string().rfind("config.unusable-", 0) == 0) aside.push_back(entry.path());
    return aside;
  };
  // With progress, the damaged file is set aside at once and the default stands in as a fallback,
  // said so with where the copy went, and never written in the damaged file's place.
  for (int read = 0; read < 2; ++read) {
    auto fallback = call("get_config");
    EXPECT_EQ(ids_of(fallback.value["subjects"]), (std::vector<std::string>{"maths", "bio"}));
    ASSERT_EQ(kept().size(), 1u);
    EXPECT_EQ(read_text(kept()[0]), doc.dump());
    EXPECT_EQ(fallback.value["fallback"], kept()[0].string());
    EXPECT_FALSE(std::filesystem::exists(config_path()));
  }

  Json good = plan_config_to_value(PlanConfig{{catalog_subject("mine", {"1"})}, {}, {}});
  auto saved = call("save_config", {{"config", good}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(kept().size(), 1u);
  auto mine = call("get_config");
  EXPECT_EQ(ids_of(mine.value["subjects"]), (std::vector<std::string>{"mine"}));
  EXPECT_FALSE(mine.value.contains("fallback"));
}

TEST_F(ConfigCommands, SaveNormalisesWritesAndAnswersWithThePlan) {
  PlanConfig config{{catalog_subject("  ", {"1"}), catalog_subject("keep", {"1", "2"})}, {}, {}};
  auto saved = call("save_config", {{"config", plan_config_to_value(config)}});
  ASSERT_TRUE(saved.ok) << saved.value;
  auto file = plan_config_from_value(*read_json(config_path()));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->blocks, default_blocks());
  EXPECT_EQ(file->reviewGaps, default_review_gaps());
  ASSERT_EQ(file->subjects.size(), 1u);
  EXPECT_EQ(ids_of(saved.value["subjects"]), (std::vector<std::string>{"keep"}));
  EXPECT_EQ(saved.value["weeks"].size(), 94u);
  EXPECT_EQ(saved.value["topicDue"], Json::parse(R"({"keep:1":2,"keep:2":3})"));
}

TEST_F(ConfigCommands, SaveRefusesWhatDoesNotRead) {
  write_text(config_path(), "old");
  auto refused = call("save_config", {{"config", Json::parse(R"({"subjects":[],"reviewGaps":[]})")}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "invalid args `config` for command `save_config`: missing field `blocks`");
  EXPECT_EQ(call("save_config").value,
            "invalid args `config` for command `save_config`: command save_config missing "
            "required key config");
  EXPECT_EQ(read_text(config_path()), "old");
}

TEST_F(ConfigCommands, WithoutAProfileOrAWriteNothingIsSaved) {
  has_profile = false;
  Json empty = Json::parse(R"({"subjects":[],"blocks":[],"reviewGaps":[]})");
  EXPECT_EQ(call("save_config", {{"config", empty}}).value, "Create your account first.");
  EXPECT_EQ(call("reset_config").value, "Create your account first.");
  has_profile = true;
  ASSERT_TRUE(call("save_config", {{"config", empty}}).ok);
  const auto before = read_text(config_path());
  t.files->fail_at = testing::FailingFileOps::Step::rename;
  auto failed = call("save_config", {{"config", plan_config_to_value(PlanConfig{{catalog_subject("x", {})}, {}, {}})}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "Input/output error (os error 5)");
  EXPECT_EQ(read_text(config_path()), before);
}

TEST_F(ConfigCommands, ResetGivesBuiltInSubjectsBackAndKeepsTheRest) {
  auto maths = catalog_subject("maths", {"1.1", "1.2", "9.9"});
  maths.pace = "school";
  auto custom = catalog_subject("custom", {"C"});
  std::vector<BlockCfg> blocks = {default_blocks()[0]};
  PlanConfig config{{custom, maths}, blocks, {3, 1}};
  ASSERT_TRUE(call("save_config", {{"config", plan_config_to_value(config)}}).ok);
  auto reset = call("reset_config");
  ASSERT_TRUE(reset.ok) << reset.value;
  auto file = *plan_config_from_value(*read_json(config_path()));
  EXPECT_EQ(file.subjects[0], custom);
  EXPECT_EQ(file.subjects[1], curriculum.catalog[0]);
  EXPECT_EQ(file.blocks, blocks);
  EXPECT_EQ(file.reviewGaps, (std::vector<std::uint32_t>{3, 1}));
  EXPECT_EQ(reset.value["weeks"].size(), 7u);
}

TEST_F(ConfigCommands, CatalogAndCalendar) {
  auto catalog = call("subject_catalog");
  ASSERT_TRUE(catalog.ok);
  EXPECT_EQ(ids_of(catalog.value), (std::vector<std::string>{"maths", "extra", "bio"}));

  auto blocks = call("calendar_template", {{"examYear", 2028}});
  ASSERT_TRUE(blocks.ok);
  EXPECT_EQ(blocks.value.size(), 20u);
  EXPECT_EQ(call("calendar_template", {{"examYear", 2040}}).value, "Choose an exam year no more than 10 years ahead.");
  EXPECT_EQ(call("calendar_template", {{"examYear", 2026}}).value, Json::array());
  EXPECT_EQ(call("calendar_template", {{"examYear", "2028"}}).value,
            "invalid args `examYear` for command `calendar_template`: invalid type: string \"2028\", expected i32");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A configuration the plan cannot read still lets the progress come over: it is
// stored as it came, the plan starts from the default, and the first read sets it aside.
TEST(ImportProfile, ABundleWhoseConfigurationDoesNotReadBringsItsProgress) {
  testing::TestApp t;
  t.clock->set(std::chrono::sys_days(std::chrono::year{2026} / 12 / 16) + std::chrono::hours(12));
  Dispatcher dispatcher(t.app);
  register_profiles_commands(dispatcher);
  register_config_commands(dispatcher, current_profile_sources(builtin_curriculum()));
  auto call = [&](const char* name, Json args = Json::object()) {
    return testing::TestApp::call(dispatcher, name, std::move(args));
  };
  Json bad_config = {{"subjects", Json::array()}};
  Json bundle = {{"kestroProfile", 1}, {"name", "Anna"}, {"state", {{"done", {"maths:1"}}}}, {"config", bad_config}};
  auto imported = call("import_profile", {{"bundle", bundle}});
  ASSERT_TRUE(imported.ok) << imported.value;
  EXPECT_EQ(imported.value, "anna");
  const auto folder = t.data_dir() / "profiles" / "anna";
  EXPECT_EQ(read_json(folder / "state.json"), Json({{"done", {"maths:1"}}}));
  EXPECT_EQ(read_json(folder / "config.json"), bad_config);

  auto config = call("get_config");
  ASSERT_TRUE(config.ok) << config.value;
  EXPECT_FALSE(config.value["subjects"].empty());
  ASSERT_TRUE(call("save_config", {{"config", config.value}}).ok);
  std::vector<Json> set_aside;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().starts_with("config.unusable-")) set_aside.push_back(read_json(e.path()).value());
  EXPECT_EQ(set_aside, std::vector<Json>{bad_config});
}

}  // namespace
}  // namespace orvane
