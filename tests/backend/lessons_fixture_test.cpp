// The lookups over a small fixture curriculum, compiled by the same generator as
// the built-in one: shared topic lists, lessons named from another course, and
// the defaults of ids the tables do not have.
#include <gtest/gtest.h>

#include "fakes/test_app.hpp"
#include "lessons/curriculum.hpp"

namespace orvane {
namespace {

using testing::TestApp;

TEST(CurriculumFixture, BoardsSharingATopicListShareOneStoredLesson) {
  // The three maths board ids share one topic list in the fixture.
  auto edx = find_lesson("maths_edx:N1-3");
  auto aqa = find_lesson("maths_aqa:N1-3");
  auto ocr = find_lesson("maths_ocr:N1-3");
  ASSERT_TRUE(edx && aqa && ocr);
  // Comparing data() pointers proves the lessons share one stored text, which equal contents alone
  // would not show.
  EXPECT_EQ(aqa->data(), ocr->data());  // the same bytes, not a copy
  EXPECT_EQ(aqa->data(), edx->data());
  EXPECT_EQ(aqa->size(), edx->size());

  const CatalogSubject* e = find_catalog_subject("maths_edx");
  const CatalogSubject* a = find_catalog_subject("maths_aqa");
  ASSERT_TRUE(e && a);
  // Equal row pointers show that both boards refer to one topic list; the fixture list has two
  // topics, the first coded N1-3.
  EXPECT_EQ(a->topics.rows().data(), e->topics.rows().data());
  ASSERT_EQ(a->topics.size(), 2u);
  EXPECT_EQ(a->topics[0].code.view(), "N1-3");
  // Each board keeps its own extras row under its own id.
  ASSERT_NE(find_topic_extras("maths_ocr:N1-3"), nullptr);
  // Objectives come from the ocr board's own extras row, which holds two.
  EXPECT_EQ(topic_objectives("maths_ocr:N1-3").size(), 2u);
}

TEST(CurriculumFixture, CombinedScienceNamesItsSourceLesson) {
  // The combined science lesson resolves to the biology text because its row names biology as its
  // source.
  auto comb = find_lesson("combsci_aqa:4.1.1");
  auto bio = find_lesson("bio_aqa:4.1.1");
  ASSERT_TRUE(comb && bio);
  EXPECT_EQ(comb->data(), bio->data());
  // An equal code alone brings no lesson: 5.1.1 names no source.
  EXPECT_FALSE(find_lesson("combsci_aqa:5.1.1"));
}

TEST(CurriculumFixture, GetLessonReturnsTheTextOrTheSentence) {
  TestApp t;
  Dispatcher d{t.app};
  // Commands must be registered on the dispatcher before TestApp::call can reach get_lesson.
  register_lessons_commands(d);
  auto ok = TestApp::call(d, "get_lesson", {{"topicId", "maths_ocr:N1-3"}});
  ASSERT_TRUE(ok.ok) << ok.value;
  // The ocr id returns the edx text because the boards share one stored lesson.
  EXPECT_EQ(ok.value.get<std::string>(), std::string(*find_lesson("maths_edx:N1-3")));
  // The lesson contains "{braces}", which shows the text comes back exactly as stored, with
  // nothing read as a placeholder.
  EXPECT_NE(ok.value.get<std::string>().find("{braces}"), std::string::npos);

  // Matching is exact: a change of case, a space before or after, a missing code part or an empty
  // id each misses, and "{}:{0}" misses like any other unknown id.
  const char* missing[] = {"Maths_aqa:N1-3", "maths_aqa:n1-3", "maths_aqa:N1-3 ", " maths_aqa:N1-3", "", "maths:1.2",
                           "{}:{0}", "maths_aqa"};
  for (const char* id : missing) {
    auto r = TestApp::call(d, "get_lesson", {{"topicId", id}});
    EXPECT_FALSE(r.ok) << id;
    // The failure value is the sentence with the id inserted exactly as given.
    EXPECT_EQ(r.value, "No lesson written for " + std::string(id) + " yet") << id;
  }
  // An empty id leaves two spaces between "for" and "yet".
  EXPECT_EQ(TestApp::call(d, "get_lesson", {{"topicId", ""}}).value, "No lesson written for  yet");
}

TEST(CurriculumFixture, UnknownIdsGetEveryNoRowDefault) {
  // Ids that differ from a known one only in case or by a trailing space count as unknown.
  for (const char* subject : {"custom", "Maths", "maths ", ""}) {
    auto rates = subject_rates(subject);
    ASSERT_EQ(rates.size(), 1u) << subject;
    // The fallback for an unknown subject is one rate row from week 1 at term 1.0 and summer 0.5,
    // with pace "ahead" and every list empty.
    EXPECT_EQ(rates[0].fromWeek, 1u);
    EXPECT_EQ(rates[0].term, 1.0);
    EXPECT_EQ(rates[0].summer, 0.5);
    EXPECT_TRUE(subject_resources(subject).empty());
    EXPECT_EQ(subject_pace(subject), "ahead");
    EXPECT_TRUE(subject_weekly(subject).empty());
    EXPECT_TRUE(spec_refs(subject).empty());
    EXPECT_TRUE(spec_statements(subject).empty());
    EXPECT_EQ(find_catalog_subject(subject), nullptr);
  }
  // "maths:" has an empty code and "maths:9.9" names a code no row has; each gets a null extras
  // row and empty results.
  for (const char* topic : {"custom:1.1", "maths:9.9", "maths:1.1 ", "maths:", ""}) {
    EXPECT_EQ(find_topic_extras(topic), nullptr) << topic;
    EXPECT_TRUE(topic_objectives(topic).empty());
    EXPECT_EQ(topic_watch(topic), "");
    EXPECT_TRUE(topic_videos(topic).empty());
    EXPECT_FALSE(has_lesson(topic));
  }
  // An unknown code or subject gives an empty statement list rather than failing.
  EXPECT_EQ(topic_statements("maths", "9.9").size(), 0u);
  EXPECT_EQ(topic_statements("custom", "1.1").size(), 0u);
}

TEST(CurriculumFixture, DefaultsAndSideTablesOfKnownIds) {
  EXPECT_EQ(subject_pace("maths"), "school");
  // Known "maths" rows override the defaults: pace "school" and a term rate of 0.75 instead of
  // 1.0.
  EXPECT_EQ(subject_rates("maths")[0].term, 0.75);
  ASSERT_EQ(subject_weekly("maths").size(), 1u);
  EXPECT_EQ(subject_weekly("maths")[0].label.view(), "Timed writing piece");
  EXPECT_EQ(subject_weekly("maths")[0].hours, 1.0);
  ASSERT_EQ(subject_resources("bio_aqa").size(), 2u);
  EXPECT_EQ(subject_resources("bio_aqa")[1].url.view(), "https://example.org/revision");
  ASSERT_EQ(spec_refs("maths").size(), 2u);
  EXPECT_EQ(spec_refs("maths")[1].view(), "1.2");
  auto videos = topic_videos("maths:1.2");
  ASSERT_EQ(videos.size(), 1u);
  EXPECT_EQ(videos[0].id.view(), "fixture0001");
  EXPECT_EQ(videos[0].by.view(), "A channel");
}

TEST(CurriculumFixture, StatementsAreToldApartByTheirTopic) {
  std::vector<std::string> first, second;
  // Each entry joins a statement code and its text with one space, which keeps the table order
  // visible in the comparison.
  for (const auto& s : topic_statements("maths", "1.1")) first.push_back(std::string(s.code) + " " + std::string(s.text));
  for (const auto& s : topic_statements("maths", "1.2")) second.push_back(std::string(s.code) + " " + std::string(s.text));
  // FA appears under both topics with different text, so a code means something only together with
  // its topic.
  EXPECT_EQ(first, (std::vector<std::string>{"FA Order integers on a number line", "FB Find prime factors"}));
  EXPECT_EQ(second, (std::vector<std::string>{"FA Add and subtract fractions"}));
  // Board variants have no statements even where their topics match.
  EXPECT_TRUE(spec_statements("maths_edx").empty());
}

}  // namespace
}  // namespace orvane
