#include "plan/plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "config/calendar.hpp"

namespace orvane {

namespace {

// Below this an amount of hours counts as nothing; a revision piece is at most an hour.
constexpr double kNothing = 0.01;
constexpr double kRevisionPiece = 1.0;

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

std::uint32_t to_u32(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

std::vector<PlanWeek> weeks_from_blocks(const std::vector<BlockCfg>& blocks, std::size_t slots) {
  std::vector<PlanWeek> weeks;
  std::uint32_t term_weeks = 0;
  for (const auto& block : blocks) {
    auto start = parse_date(block.start);
    if (!start) continue;
    for (std::uint32_t k = 0; k < block.weeks; ++k) {
      if (weeks.size() >= kMaxPlanWeeks) return weeks;
      PlanWeek week;
      week.n = static_cast<std::uint32_t>(weeks.size() + 1);
      week.start = date_text(*start + std::chrono::days(7LL * k));
      week.type = block.kind;
      week.label = block.label;
      week.year = block.year;
      week.block = block.block;
      week.first = k == 0;
      week.last = k == block.weeks - 1;
      week.termWeek = block.kind == "term" ? ++term_weeks : 0;
      week.plan.resize(slots);
      weeks.push_back(std::move(week));
    }
  }
  return weeks;
}

// A field of the configuration as the plan takes it: copied from a configuration the caller
// keeps, moved out of one given up to the build.
template <class T>
T take(const T& field) {
  return field;
}
template <class T>
  requires(!std::is_const_v<T>)
T take(T& field) {
  return std::move(field);
}

template <class Topic>
PlanTopic plan_topic(const SubjectCfg& subject, Topic& topic, std::uint32_t idx, const CurriculumLookup& curriculum) {
  PlanTopic out;
  out.id = subject.id + ":" + topic.code;
  out.statements = curriculum.statements(subject.id, topic.code);
  out.code = take(topic.code);
  out.title = take(topic.title);
  out.hours = topic.hours;
  out.subj = subject.id;
  out.idx = idx;
  out.url = take(topic.url);
  out.objectives = take(topic.objectives);
  out.watch = take(topic.watch);
  out.lesson = curriculum.has_lesson(out.id);
  if (topic.videos.empty()) {
    out.videos = curriculum.videos(out.id);
  } else {
    for (auto& video : topic.videos) out.videos.push_back(PlanVideo{take(video.url), take(video.title), ""});
  }
  return out;
}

// The band with the greatest fromWeek not above n; of equal ones, the later.
const RateBand* band_for_week(const std::vector<RateBand>& rates, std::uint32_t n) {
  const RateBand* best = nullptr;
  for (const auto& band : rates)
    if (band.fromWeek <= n && (best == nullptr || band.fromWeek >= best->fromWeek)) best = &band;
  return best;
}

class Pourer {
 public:
  Pourer(const SubjectCfg& subject, const PlanSubject& planned, const CatchUp* catch_up,
         const std::unordered_set<std::string_view>& done)
      : subject_(subject), topics_(planned.topics), sections_(planned.sections), catch_up_(catch_up), done_(done) {
    remaining_ = topics_.empty() ? 0.0 : hours_of(0);
  }

  std::uint32_t content_ends_week() const { return content_ends_; }

  // What this subject's pouring did to the due weeks: the ids its restart cleared, then the
  // week each topic was last poured in. Applied in subject order, a later subject's pouring
  // overrides an earlier one's for a shared topic id.
  void apply_due(std::unordered_map<std::string, std::uint32_t>& due) const {
    for (const std::string* id : cleared_) due.erase(*id);
    for (const auto& [id, week] : due_) due[id] = week;
  }

  std::vector<PlanEntry> pour(const PlanWeek& week) {
    const std::uint32_t n = week.n;
    if (catch_up_ != nullptr && n == catch_up_->fromWeek && !topics_.empty()) restart();
    double hours = 0;
    if (const RateBand* band = band_for_week(subject_.rates, n)) {
      if (week.type == "term") hours = band->term;
      if (week.type == "summer") hours = band->summer;
    }
    hours = finite_or_zero(hours);
    std::vector<PlanEntry> entries;
    if (week.type == "term") {
      for (const auto& piece : subject_.weekly)
        entries.push_back(PlanEntry{PlanEntry::Kind::fixed, piece.label, piece.hours, 0, 0, false, piece.note});
    }
    if (subject_.pace == "school") {
      while (hours > kNothing) hours -= revision(entries, hours);
      return entries;
    }
    const bool skipping = catch_up_ != nullptr && n >= catch_up_->fromWeek && !done_.empty();
    while (hours > kNothing) {
      if (skipping) {
        while (cursor_ < topics_.size() && is_done(cursor_)) move_to(cursor_ + 1);
      }
      double piece;
      if (cursor_ < topics_.size()) {
        const PlanTopic& topic = topics_[cursor_];
        const double topic_hours = hours_of(cursor_);
        piece = std::min(hours, remaining_);
        const bool final = remaining_ - piece <= kNothing;
        entries.push_back(PlanEntry{PlanEntry::Kind::topic, topic.id, piece,
                                    to_u32(std::floor(topic_hours - remaining_)) + 1, to_u32(std::ceil(topic_hours)),
                                    final, ""});
        due_[topic.id] = n;
        remaining_ -= piece;
        if (final) {
          move_to(cursor_ + 1);
          if (cursor_ >= topics_.size()) content_ends_ = n;
        }
      } else {
        piece = revision(entries, hours);
      }
      hours -= piece;
    }
    return entries;
  }

 private:
  double hours_of(std::size_t i) const { return finite_or_zero(topics_[i].hours); }
  bool is_done(std::size_t i) const { return done_.count(topics_[i].id) != 0; }

  void move_to(std::size_t i) {
    cursor_ = i;
    remaining_ = cursor_ < topics_.size() ? hours_of(cursor_) : 0.0;
  }

  // Topics not done are poured again from their first part.
  void restart() {
    std::size_t first_open = topics_.size();
    for (std::size_t i = 0; i < topics_.size(); ++i) {
      if (is_done(i)) continue;
      due_.erase(topics_[i].id);
      cleared_.push_back(&topics_[i].id);
      first_open = std::min(first_open, i);
    }
    move_to(first_open);
  }

  double revision(std::vector<PlanEntry>& entries, double hours) {
    static const std::string fallback = "Past papers";
    const auto& sections = sections_;
    const std::string& section = sections.empty() ? fallback : sections[revisions_ % sections.size()];
    const double piece = std::min(hours, kRevisionPiece);
    entries.push_back(PlanEntry{PlanEntry::Kind::rev, section, piece, 0, 0, false, ""});
    ++revisions_;
    return piece;
  }

  const SubjectCfg& subject_;
  const std::vector<PlanTopic>& topics_;
  const std::vector<std::string>& sections_;
  const CatchUp* catch_up_;
  const std::unordered_set<std::string_view>& done_;
  std::unordered_map<std::string, std::uint32_t> due_;
  std::vector<const std::string*> cleared_;
  std::size_t cursor_ = 0;
  double remaining_ = 0;
  std::size_t revisions_ = 0;
  std::uint32_t content_ends_ = 0;
};

bool is_mock_block(const std::string& code) { return code == "A2" || code == "S2" || code == "U2"; }

PlanTest make_test(const char* prefix, std::uint32_t week, const char* kind, const char* title, std::uint32_t mins,
                   std::vector<std::string> subjects, const char* desc) {
  return PlanTest{prefix + std::to_string(week), week, kind, title, mins, std::move(subjects), desc};
}

std::vector<PlanTest> schedule_tests(const std::vector<PlanWeek>& weeks, const std::vector<std::string>& keys) {
  std::vector<PlanTest> tests;
  if (weeks.empty()) return tests;
  const std::uint8_t final_year = weeks.back().year;
  std::vector<bool> covered(keys.size(), false);
  std::size_t rotation = 0;
  for (const auto& week : weeks) {
    std::vector<std::string> on;
    for (std::size_t slot = 0; slot < keys.size(); ++slot) {
      if (!week.plan[slot].empty()) covered[slot] = true;
      if (covered[slot]) on.push_back(keys[slot]);
    }
    if (on.empty()) continue;
    const bool in_final_year = week.year == final_year;
    const std::uint32_t n = week.n;
    if (week.type == "term" && week.termWeek % 2 == 0) {
      tests.push_back(make_test("ret-", n, "retrieval", "Retrieval test", 30, on,
                                "Two questions per subject from anything you have covered so far. From memory, no "
                                "notes. Give yourself a % per subject."));
    }
    if (week.type == "term" && week.last) {
      if (is_mock_block(week.block)) {
        if (in_final_year) {
          tests.push_back(make_test("mock-", n, "mock", "Full mock", 240, on,
                                    "Full past papers in every subject, timed, spread over the week."));
        } else {
          tests.push_back(make_test("mock-", n, "mock", "End-of-term mock", 90, on,
                                    "One timed past paper per subject. Skip questions on topics you have not done "
                                    "yet. Score = marks / marks available."));
        }
      } else {
        std::vector<std::string> subjects;
        if (in_final_year || on.size() == 1) {
          subjects = on;
        } else {
          subjects = {on[rotation % on.size()], on[(rotation + 1) % on.size()]};
        }
        tests.push_back(make_test("timed-", n, "timed", "Timed paper section", in_final_year ? 60 : 45,
                                  std::move(subjects),
                                  "A chunk of a past paper under exam timing, only on topics you have covered. Mark "
                                  "it with the official mark scheme."));
        rotation += 2;
      }
    }
    if (week.type == "holiday" && in_final_year && week.first && week.label.size() >= 6 &&
        week.label.compare(0, 6, "Easter") == 0) {
      tests.push_back(make_test("mock-", n, "mock", "Easter full papers", 240, keys,
                                "One full paper per subject over the two weeks, timed. Fix every dropped mark."));
    }
  }
  return tests;
}

template <class Config>
BuiltPlan build(Config& config, const CatchUp* catch_up, const CurriculumLookup& curriculum) {
  BuiltPlan plan;
  // A repeated subject id shares the first one's place in every week's plan and replaces its entries.
  std::vector<std::size_t> slot_of;
  {
    std::unordered_map<std::string_view, std::size_t> slots;
    for (const auto& subject : config.subjects) {
      auto [at, added] = slots.emplace(subject.id, plan.subject_keys.size());
      if (added) plan.subject_keys.push_back(subject.id);
      slot_of.push_back(at->second);
    }
  }
  plan.weeks = weeks_from_blocks(config.blocks, plan.subject_keys.size());

  std::unordered_set<std::string_view> done;
  if (catch_up != nullptr) done.insert(catch_up->done.begin(), catch_up->done.end());
  plan.subjects.reserve(config.subjects.size());
  for (std::size_t s = 0; s < config.subjects.size(); ++s) {
    auto& cfg = config.subjects[s];
    PlanSubject subject;
    subject.id = cfg.id;
    subject.name = take(cfg.name);
    subject.full = take(cfg.full);
    subject.color = take(cfg.color);
    subject.papers = take(cfg.papers);
    subject.spec = take(cfg.spec);
    subject.sections = take(cfg.sections);
    subject.topics.reserve(cfg.topics.size());
    for (std::size_t i = 0; i < cfg.topics.size(); ++i)
      subject.topics.push_back(plan_topic(cfg, cfg.topics[i], static_cast<std::uint32_t>(i), curriculum));
    subject.resources = take(cfg.resources);
    subject.pace = cfg.pace == "school" ? "school" : "ahead";
    subject.specRefs = curriculum.spec_refs(cfg.id);
    plan.subjects.push_back(std::move(subject));
  }

  // Poured a week at a time, every subject in turn, so each week's lists lie together in memory
  // in the order they are read and written.
  std::vector<Pourer> pourers;
  pourers.reserve(config.subjects.size());
  for (std::size_t s = 0; s < config.subjects.size(); ++s)
    pourers.emplace_back(config.subjects[s], plan.subjects[s], catch_up, done);
  for (auto& week : plan.weeks)
    for (std::size_t s = 0; s < pourers.size(); ++s) week.plan[slot_of[s]] = pourers[s].pour(week);
  std::unordered_map<std::string, std::uint32_t> due;
  for (std::size_t s = 0; s < pourers.size(); ++s) {
    plan.subjects[s].contentEndsWeek = pourers[s].content_ends_week();
    pourers[s].apply_due(due);
  }

  plan.tests = schedule_tests(plan.weeks, plan.subject_keys);

  // Due weeks listed in subject and topic order, each topic id once.
  std::unordered_set<std::string_view> listed;
  for (const auto& subject : plan.subjects) {
    for (const auto& topic : subject.topics) {
      auto found = due.find(topic.id);
      if (found == due.end()) {
        if (subject.pace != "school") plan.unscheduled.push_back(topic.id);
      } else if (listed.insert(found->first).second) {
        plan.topicDue.emplace_back(found->first, found->second);
      }
    }
  }
  plan.reviewGaps = take(config.reviewGaps);
  auto exam = std::find_if(plan.weeks.begin(), plan.weeks.end(), [](const PlanWeek& w) { return w.type == "exam"; });
  if (exam != plan.weeks.end()) {
    plan.examStart = exam->start;
  } else if (!plan.weeks.empty()) {
    plan.examStart = plan.weeks.back().start;
  }
  return plan;
}

}  // namespace

BuiltPlan build_plan(const PlanConfig& config, const CatchUp* catch_up, const CurriculumLookup& curriculum) {
  return build(config, catch_up, curriculum);
}

BuiltPlan build_plan(PlanConfig&& config, const CatchUp* catch_up, const CurriculumLookup& curriculum) {
  return build(config, catch_up, curriculum);
}

}  // namespace orvane
