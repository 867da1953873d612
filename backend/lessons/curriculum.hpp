// The built-in curriculum: every course, its topics with their objectives and
// "Watch out" notes, the planning defaults, the specification references and
// statements, the topic videos and the lessons. The tables are constant data
// compiled into the program from the curriculum folder; nothing is read, parsed
// or indexed at start and no lookup allocates. Every lookup is an exact,
// case-sensitive comparison of whole texts over a table in its fixed order,
// first match wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

extern "C" const char orvane_curriculum_text[];

namespace orvane {

class Dispatcher;

// A UTF-8 text in the curriculum's text store (not NUL-terminated; texts may share storage).
struct CatalogText {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::string_view view() const { return {orvane_curriculum_text + start, length}; }
  operator std::string_view() const { return view(); }
};

// A run of rows in the pool of its row type.
template <class Row>
struct CatalogList {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  std::span<const Row> rows() const;
  const Row* begin() const { return rows().data(); }
  const Row* end() const { return rows().data() + count; }
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const Row& operator[](std::size_t i) const { return rows()[i]; }
};

struct CatalogTopic {
  CatalogText code;
  CatalogText title;
  double hours;  // planned study hours
};

// One course of one exam board.
struct CatalogSubject {
  CatalogText id;
  CatalogText name;    // short display name, shared by board variants
  CatalogText full;    // title with board and specification code, e.g. "AQA GCSE Business (8132)"
  CatalogText color;   // "var(--<base subject>)"
  CatalogText papers;  // the exam papers, in words
  CatalogText spec;    // the specification's web address, or empty
  CatalogList<CatalogText> sections;  // "<key> <name>"
  CatalogList<CatalogTopic> topics;  // in specification order
};

// A topic's objectives and "Watch out" note, keyed by "<subject id>:<code>".
struct TopicExtras {
  CatalogText topicId;
  CatalogList<CatalogText> objectives;
  CatalogText watch;
};

struct CatalogRateBand {
  double term;  // hours a week in term weeks
  std::uint32_t fromWeek;
  double summer;  // hours a week in summer weeks
};
struct CatalogResource {
  CatalogText label;
  CatalogText url;
};
struct CatalogWeekly {
  CatalogText label;
  double hours;
  CatalogText note;  // how to do the piece
};

// The per-course planning defaults, keyed by subject id.
struct SubjectRates {
  CatalogText subjectId;
  CatalogList<CatalogRateBand> bands;
};
struct SubjectResources {
  CatalogText subjectId;
  CatalogList<CatalogResource> links;
};
struct SubjectPace {
  CatalogText subjectId;
  CatalogText pace;  // "school" or "ahead"
};
struct SubjectWeekly {
  CatalogText subjectId;
  CatalogList<CatalogWeekly> pieces;
};

// The content references a specification lists, in its order.
struct SpecRefList {
  CatalogText subjectId;
  CatalogList<CatalogText> refs;
};

// One statement of a subject's checklist; `code` is unique within its topic only for maths.
struct SpecStatementRow {
  CatalogText topicCode;
  CatalogText code;
  CatalogText text;
};
struct SpecStatementTable {
  CatalogText subjectId;
  CatalogList<SpecStatementRow> rows;
};

struct TopicVideo {
  CatalogText id;  // the video site's 11-character id
  CatalogText title;
  CatalogText by;  // the channel
};
struct TopicVideoList {
  CatalogText topicId;
  CatalogList<TopicVideo> videos;
};

struct LessonEntry {
  CatalogText topicId;
  CatalogText text;  // the lesson in the lesson text format
};
struct LessonGroup {
  CatalogText subjectId;
  CatalogList<LessonEntry> lessons;
};

// The tables, in their fixed orders.
std::span<const CatalogSubject> catalog_subjects();
std::span<const TopicExtras> topic_extras_table();
std::span<const SubjectRates> subject_rates_table();
std::span<const SubjectResources> subject_resources_table();
std::span<const SubjectPace> subject_pace_table();
std::span<const SubjectWeekly> subject_weekly_table();
std::span<const SpecRefList> spec_ref_lists();
std::span<const SpecStatementTable> spec_statement_tables();
std::span<const TopicVideoList> topic_video_lists();
std::span<const LessonGroup> lesson_groups();

// The catalogue row of a subject id, or null.
const CatalogSubject* find_catalog_subject(std::string_view subject_id);

// The lesson text of a topic id, or nothing.
std::optional<std::string_view> find_lesson(std::string_view topic_id);

// The extras row of a topic id, or null.
const TopicExtras* find_topic_extras(std::string_view topic_id);
// A topic's objectives (none without a row) and watch note (empty without a row).
std::span<const CatalogText> topic_objectives(std::string_view topic_id);
std::string_view topic_watch(std::string_view topic_id);

// A subject's defaults; without a row: one band {fromWeek 1, term 1.0, summer 0.5},
// no links, pace "ahead", no weekly pieces.
std::span<const CatalogRateBand> subject_rates(std::string_view subject_id);
std::span<const CatalogResource> subject_resources(std::string_view subject_id);
std::string_view subject_pace(std::string_view subject_id);
std::span<const CatalogWeekly> subject_weekly(std::string_view subject_id);

// A subject's specification references; none without a row.
std::span<const CatalogText> spec_refs(std::string_view subject_id);

// A topic's built-in videos; none without a row.
std::span<const TopicVideo> topic_videos(std::string_view topic_id);

// True when the topic id has a built-in lesson.
bool has_lesson(std::string_view topic_id);

// The statements of one topic: the rows of the subject's table whose topic code
// equals the code, in table order. Subjects without a table have none.
class TopicStatements {
 public:
  class iterator {
   public:
    using value_type = SpecStatementRow;
    using difference_type = std::ptrdiff_t;
    using reference = const SpecStatementRow&;
    using pointer = const SpecStatementRow*;
    using iterator_category = std::forward_iterator_tag;
    iterator() = default;
    iterator(const SpecStatementRow* at, const SpecStatementRow* end, std::string_view code)
        : at_(at), end_(end), code_(code) {
      skip();
    }
    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    iterator& operator++() {
      ++at_;
      skip();
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

   private:
    void skip();
    const SpecStatementRow* at_ = nullptr;
    const SpecStatementRow* end_ = nullptr;
    std::string_view code_;
  };
  TopicStatements(std::span<const SpecStatementRow> rows, std::string_view code) : rows_(rows), code_(code) {}
  iterator begin() const { return {rows_.data(), rows_.data() + rows_.size(), code_}; }
  iterator end() const { return {rows_.data() + rows_.size(), rows_.data() + rows_.size(), code_}; }
  std::size_t size() const;

 private:
  std::span<const SpecStatementRow> rows_;
  std::string_view code_;
};
std::span<const SpecStatementRow> spec_statements(std::string_view subject_id);
TopicStatements topic_statements(std::string_view subject_id, std::string_view topic_code);

// The error sentence of get_lesson; built by joining, as a topic id may hold braces.
std::string no_lesson_sentence(std::string_view topic_id);

// Registers get_lesson.
void register_lessons_commands(Dispatcher& dispatcher);

namespace detail {
// The pools and tables, defined by the generated unit; each count may be 0 over one unused row.
extern const CatalogText kCatalogTextPool[];
extern const CatalogTopic kCatalogTopicPool[];
extern const CatalogRateBand kCatalogRateBandPool[];
extern const CatalogResource kCatalogResourcePool[];
extern const CatalogWeekly kCatalogWeeklyPool[];
extern const SpecStatementRow kSpecStatementRowPool[];
extern const TopicVideo kTopicVideoPool[];
extern const LessonEntry kLessonEntryPool[];

template <class Row>
const Row* pool();
template <>
inline const CatalogText* pool<CatalogText>() { return kCatalogTextPool; }
template <>
inline const CatalogTopic* pool<CatalogTopic>() { return kCatalogTopicPool; }
template <>
inline const CatalogRateBand* pool<CatalogRateBand>() { return kCatalogRateBandPool; }
template <>
inline const CatalogResource* pool<CatalogResource>() { return kCatalogResourcePool; }
template <>
inline const CatalogWeekly* pool<CatalogWeekly>() { return kCatalogWeeklyPool; }
template <>
inline const SpecStatementRow* pool<SpecStatementRow>() { return kSpecStatementRowPool; }
template <>
inline const TopicVideo* pool<TopicVideo>() { return kTopicVideoPool; }
template <>
inline const LessonEntry* pool<LessonEntry>() { return kLessonEntryPool; }
}  // namespace detail

template <class Row>
std::span<const Row> CatalogList<Row>::rows() const {
  return {detail::pool<Row>() + start, count};
}

}  // namespace orvane
