#include "lessons/curriculum.hpp"

#include <cstring>

#include "core/dispatcher.hpp"

namespace orvane {

namespace {

// Length first, so most rows are turned away without touching their bytes.
bool same(CatalogText stored, std::string_view wanted) {
  return stored.length == wanted.size() && std::memcmp(orvane_curriculum_text + stored.start, wanted.data(), wanted.size()) == 0;
}

// The first row whose key (the row's first field) equals the wanted text.
template <class Row, class Key>
const Row* first_row(std::span<const Row> rows, Key key, std::string_view wanted) {
  for (const Row& row : rows)
    if (same(row.*key, wanted)) return &row;
  return nullptr;
}

// The one band a subject without its own rates plans with.
constexpr CatalogRateBand kDefaultBand{1.0, 1u, 0.5};

}  // namespace

// The table accessors are defined with the tables, in the generated unit.

const CatalogSubject* find_catalog_subject(std::string_view subject_id) {
  return first_row(catalog_subjects(), &CatalogSubject::id, subject_id);
}

std::optional<std::string_view> find_lesson(std::string_view topic_id) {
  // Every group is searched: an id is found whichever subject's group holds it.
  for (const LessonGroup& group : lesson_groups())
    for (const LessonEntry& entry : group.lessons)
      if (same(entry.topicId, topic_id)) return entry.text.view();
  return std::nullopt;
}

bool has_lesson(std::string_view topic_id) { return find_lesson(topic_id).has_value(); }

const TopicExtras* find_topic_extras(std::string_view topic_id) {
  return first_row(topic_extras_table(), &TopicExtras::topicId, topic_id);
}

std::span<const CatalogText> topic_objectives(std::string_view topic_id) {
  const TopicExtras* row = find_topic_extras(topic_id);
  return row ? row->objectives.rows() : std::span<const CatalogText>();
}

std::string_view topic_watch(std::string_view topic_id) {
  const TopicExtras* row = find_topic_extras(topic_id);
  return row ? row->watch.view() : std::string_view();
}

std::span<const CatalogRateBand> subject_rates(std::string_view subject_id) {
  const SubjectRates* row = first_row(subject_rates_table(), &SubjectRates::subjectId, subject_id);
  return row ? row->bands.rows() : std::span<const CatalogRateBand>(&kDefaultBand, 1);
}

std::span<const CatalogResource> subject_resources(std::string_view subject_id) {
  const SubjectResources* row = first_row(subject_resources_table(), &SubjectResources::subjectId, subject_id);
  return row ? row->links.rows() : std::span<const CatalogResource>();
}

std::string_view subject_pace(std::string_view subject_id) {
  const SubjectPace* row = first_row(subject_pace_table(), &SubjectPace::subjectId, subject_id);
  return row ? row->pace.view() : std::string_view("ahead");
}

std::span<const CatalogWeekly> subject_weekly(std::string_view subject_id) {
  const SubjectWeekly* row = first_row(subject_weekly_table(), &SubjectWeekly::subjectId, subject_id);
  return row ? row->pieces.rows() : std::span<const CatalogWeekly>();
}

std::span<const CatalogText> spec_refs(std::string_view subject_id) {
  const SpecRefList* row = first_row(spec_ref_lists(), &SpecRefList::subjectId, subject_id);
  return row ? row->refs.rows() : std::span<const CatalogText>();
}

std::span<const TopicVideo> topic_videos(std::string_view topic_id) {
  const TopicVideoList* row = first_row(topic_video_lists(), &TopicVideoList::topicId, topic_id);
  return row ? row->videos.rows() : std::span<const TopicVideo>();
}

std::span<const SpecStatementRow> spec_statements(std::string_view subject_id) {
  const SpecStatementTable* row = first_row(spec_statement_tables(), &SpecStatementTable::subjectId, subject_id);
  return row ? row->rows.rows() : std::span<const SpecStatementRow>();
}

TopicStatements topic_statements(std::string_view subject_id, std::string_view topic_code) {
  return TopicStatements(spec_statements(subject_id), topic_code);
}

void TopicStatements::iterator::skip() {
  while (at_ != end_ && !same(at_->topicCode, code_)) ++at_;
}

std::size_t TopicStatements::size() const {
  std::size_t n = 0;
  for (auto it = begin(); it != end(); ++it) ++n;
  return n;
}

std::string no_lesson_sentence(std::string_view topic_id) {
  std::string sentence = "No lesson written for ";
  sentence.append(topic_id);
  sentence.append(" yet");
  return sentence;
}

void register_lessons_commands(Dispatcher& dispatcher) {
  dispatcher.add("get_lesson", Runs::main, {text_arg("topicId")}, [](App&, const Args& args) -> Result<Reply> {
    const std::string& topic_id = args.text(0);
    auto text = find_lesson(topic_id);
    if (!text) return fail(no_lesson_sentence(topic_id));
    return Reply(*text);  // the one copy of the text
  });
}

}  // namespace orvane
