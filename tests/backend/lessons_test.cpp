// The built-in curriculum as compiled into the program: the catalogue's order
// and the facts its readers rely on, and get_lesson's answers.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "fakes/test_app.hpp"
#include "lessons/curriculum.hpp"

namespace orvane {
namespace {

using testing::TestApp;

// Expected order of catalog_subjects; the rates, pace and resources tables must list their rows in
// this same order.
const char* const kCatalogOrder[] = {
    "maths",     "fpm",       "bus",       "econ",    "cs",          "englit",   "englang",  "bio",     "chem",
    "phys",      "fre",       "spa",       "ger",     "geog",        "hist",     "music",    "rs",      "drama",
    "pe",        "media",     "dt",        "food",    "maths_edx",   "maths_aqa", "maths_ocr", "bio_aqa", "englang_edq",
    "chem_aqa",  "phys_aqa",  "econ_aqa",  "englit_edq", "bus_edx",  "cs_aqa",   "hist_aqa", "rs_edq",  "geog_edxb",
    "combsci_aqa", "econ_ocr", "fre_edx",  "ger_edx", "spa_edx"};

TEST(Curriculum, CatalogueOrderAndSideTablesFollowIt) {
  auto subjects = catalog_subjects();
  // Equal counts mean the catalogue holds no subject beyond this list.
  ASSERT_EQ(subjects.size(), std::size(kCatalogOrder));
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    EXPECT_EQ(subjects[i].id.view(), kCatalogOrder[i]);
    // Using the same index i checks that row i of each side table belongs to the i-th subject.
    EXPECT_EQ(subject_rates_table()[i].subjectId.view(), kCatalogOrder[i]);
    EXPECT_EQ(subject_pace_table()[i].subjectId.view(), kCatalogOrder[i]);
    EXPECT_EQ(subject_resources_table()[i].subjectId.view(), kCatalogOrder[i]);
    // find_catalog_subject must return the address of the catalogue's own element, not a copy.
    EXPECT_EQ(find_catalog_subject(kCatalogOrder[i]), &subjects[i]);
  }
  std::set<std::string_view> weekly;
  // Only a subset of subjects has weekly rows; comparing sets checks which subjects appear but not
  // their order or repeats.
  for (const auto& row : subject_weekly_table()) weekly.insert(row.subjectId.view());
  EXPECT_EQ(weekly, (std::set<std::string_view>{"englang", "englang_edq", "fre", "spa", "ger", "fre_edx", "spa_edx",
                                                "ger_edx"}));
  EXPECT_EQ(subject_weekly("englang")[0].label.view(), "Timed writing piece");
  EXPECT_EQ(subject_weekly("ger_edx")[0].hours, 0.5);
  EXPECT_EQ(subject_pace("maths"), "school");
  // "bus" has no pace of its own and falls back to "ahead".
  EXPECT_EQ(subject_pace("bus"), "ahead");
  EXPECT_EQ(subject_rates("econ")[0].summer, 0.75);
}

TEST(Curriculum, EveryTopicHasOneExtrasRowAndEveryTextIsUtf8) {
  std::map<std::string, int> seen;
  for (const auto& subject : catalog_subjects()) {
    for (std::string_view t : {subject.name.view(), subject.full.view(), subject.papers.view(), subject.color.view()})
      EXPECT_TRUE(is_valid_utf8(t));
    for (const auto& topic : subject.topics) {
      std::string id = std::string(subject.id) + ":" + std::string(topic.code);
      // Ids are built as subject:code, and each occurrence is counted so that repeated codes can
      // be caught below.
      ++seen[id];
      const TopicExtras* extras = find_topic_extras(id);
      ASSERT_NE(extras, nullptr) << id;
      // Every topic must have between 2 and 8 objectives.
      EXPECT_GE(extras->objectives.size(), 2u) << id;
      EXPECT_LE(extras->objectives.size(), 8u) << id;
      EXPECT_TRUE(is_valid_utf8(extras->watch)) << id;
      EXPECT_TRUE(is_valid_utf8(topic.title)) << id;
    }
  }
  // Every catalogue id already has a row, so equal sizes mean the table has no row outside the
  // catalogue, provided its ids are distinct.
  EXPECT_EQ(seen.size(), topic_extras_table().size());
  // A count above 1 means a subject lists the same topic code twice.
  for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << id;
}

TEST(Curriculum, StatementTablesBelongToExactlyEightSubjects) {
  std::set<std::string_view> with;
  for (const auto& table : spec_statement_tables()) with.insert(table.subjectId.view());
  // This is a subset check: it rejects any other subject but does not require all eight to be
  // present.
  for (auto id : with)
    EXPECT_TRUE((std::set<std::string_view>{"cs", "bus", "econ", "phys", "chem", "bio", "maths", "fpm"}.count(id))) << id;
  for (const auto& table : spec_statement_tables()) {
    const CatalogSubject* subject = find_catalog_subject(table.subjectId);
    ASSERT_NE(subject, nullptr);
    for (const auto& topic : subject->topics) {
      // Every topic of a subject that has a table gets between 1 and 13 statements.
      auto n = topic_statements(table.subjectId, topic.code).size();
      EXPECT_GE(n, 1u) << table.subjectId.view() << ":" << topic.code.view();
      EXPECT_LE(n, 13u) << table.subjectId.view() << ":" << topic.code.view();
    }
  }
  // Board variants, and subjects with no table, answer with an empty list.
  for (const char* variant : {"maths_edx", "bio_aqa", "cs_aqa", "combsci_aqa", "englit"})
    EXPECT_TRUE(spec_statements(variant).empty()) << variant;
}

TEST(Curriculum, MathsStatementCodesRecurAcrossTopics) {
  // FA belongs to both 1.2 and 1.3; only the topic tells them apart.
  std::vector<std::string_view> fa;
  for (const char* code : {"1.2", "1.3"})
    for (const auto& s : topic_statements("maths", code))
      if (s.code.view() == "FA") fa.push_back(s.text);
  ASSERT_EQ(fa.size(), 2u);
  EXPECT_NE(fa[0], fa[1]);
  // The topic filter returns only the rows of the topic asked for.
  for (const auto& s : topic_statements("maths", "1.2")) EXPECT_EQ(s.topicCode.view(), "1.2");
}

TEST(Curriculum, EqualLessonTextsAreStoredOnce) {
  std::map<std::string_view, const char*> first;
  for (const auto& group : lesson_groups())
    for (const auto& entry : group.lessons) {
      // emplace keeps the first pointer seen for each distinct text; any later equal text must
      // point to that same storage.
      auto [at, fresh] = first.emplace(entry.text.view(), entry.text.view().data());
      EXPECT_EQ(at->second, entry.text.view().data()) << entry.topicId.view();
      // find_lesson must return the stored text for every listed lesson.
      EXPECT_EQ(find_lesson(entry.topicId), entry.text.view());
    }
}

TEST(Curriculum, GetLessonAnswersWithTheSentenceWhenNoLessonIsWritten) {
  TestApp t;
  Dispatcher d{t.app};
  register_lessons_commands(d);
  for (const char* id : {"maths:9.9", "Maths:1.1", "maths:1.1 ", "", "{}", "custom:{0}"}) {
    // An id that does have a lesson is skipped, so the loop checks only misses.
    if (find_lesson(id)) continue;
    auto r = TestApp::call(d, "get_lesson", {{"topicId", id}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "No lesson written for " + std::string(id) + " yet");
  }
  // A call without a topicId argument fails.
  auto missing = TestApp::call(d, "get_lesson");
  EXPECT_FALSE(missing.ok);
  auto wrong = TestApp::call(d, "get_lesson", {{"topicId", 12}});
  EXPECT_FALSE(wrong.ok);
  // A number in place of a string fails, and the message names the topicId argument.
  EXPECT_NE(wrong.value.get<std::string>().find("topicId"), std::string::npos);
}

}  // namespace
}  // namespace orvane
