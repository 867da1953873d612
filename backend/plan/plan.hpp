// The study plan, rebuilt from the configuration on every request and never
// stored: calendar weeks from the blocks, each subject's topic hours poured
// over the weeks at its rate, fixed weekly pieces, revision once the content
// is done, the due week of every topic, and the tests and mocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/curriculum_lookup.hpp"
#include "config/plan_config.hpp"
#include "core/json.hpp"
#include "base/result.hpp"

namespace orvane {

class Dispatcher;

// The week from which unfinished topics are poured again, and the topics done by then.
struct CatchUp {
  std::uint32_t fromWeek = 0;
  std::vector<std::string> done;
};

// Reads the page's catch-up: an object with both keys (others ignored) or a list [fromWeek, done].
Result<CatchUp> catch_up_from_value(const Json& value);

struct PlanTopic {
  std::string id;
  std::string code;
  std::string title;
  double hours = 0;
  std::string subj;
  std::uint32_t idx = 0;
  std::string url;
  std::vector<std::string> objectives;
  std::string watch;
  std::vector<SpecStatement> statements;
  bool lesson = false;
  std::vector<PlanVideo> videos;
};

struct PlanSubject {
  std::string id;
  std::string name;
  std::string full;
  std::string color;
  std::string papers;
  std::string spec;
  std::vector<std::string> sections;
  std::vector<PlanTopic> topics;
  std::uint32_t contentEndsWeek = 0;
  std::vector<ResourceLink> resources;
  std::string pace;
  std::vector<std::string> specRefs;
};

// One piece of a subject's week: a part of a topic, a revision piece on a section, or a fixed weekly piece.
struct PlanEntry {
  enum class Kind { topic, rev, fixed };
  Kind kind = Kind::topic;
  std::string text;  // the topic id, the section, or the fixed piece's label
  double hours = 0;
  std::uint32_t partNo = 0;
  std::uint32_t parts = 0;
  bool final = false;
  std::string note;
  friend bool operator==(const PlanEntry&, const PlanEntry&) = default;
};

struct PlanWeek {
  std::uint32_t n = 0;
  std::string start;
  std::string type;
  std::string label;
  std::uint8_t year = 0;
  std::string block;
  bool last = false;
  bool first = false;
  std::uint32_t termWeek = 0;
  // One list per distinct subject id, in the order of the plan's `subject_keys`.
  std::vector<std::vector<PlanEntry>> plan;
};

struct PlanTest {
  std::string id;
  std::uint32_t week = 0;
  std::string kind;
  std::string title;
  std::uint32_t mins = 0;
  std::vector<std::string> subjects;
  std::string desc;
};

struct BuiltPlan {
  std::vector<PlanSubject> subjects;
  std::vector<PlanWeek> weeks;
  std::vector<PlanTest> tests;
  // Topic id → the week of its last piece, in the order the topics were first given one.
  std::vector<std::pair<std::string, std::uint32_t>> topicDue;
  std::vector<std::uint32_t> reviewGaps;
  std::string examStart;
  std::vector<std::string> unscheduled;
  // The distinct subject ids, first occurrence first: the keys of every week's plan.
  std::vector<std::string> subject_keys;
};

// The most weeks a plan runs to (ten years); later weeks of the blocks are not built.
inline constexpr std::uint32_t kMaxPlanWeeks = 522;

// Builds the plan of a normalised configuration, with an optional catch-up. Never fails.
BuiltPlan build_plan(const PlanConfig& config, const CatchUp* catch_up, const CurriculumLookup& curriculum);
// The same, taking the configuration's texts and lists rather than copying them.
BuiltPlan build_plan(PlanConfig&& config, const CatchUp* catch_up, const CurriculumLookup& curriculum);

// The plan as the compact JSON text the page reads, keys in declared order.
std::string serialize_plan(const BuiltPlan& plan);
// The same text written into `out` in place of what it held, keeping its capacity.
void serialize_plan(const BuiltPlan& plan, std::string& out);
// The plan's text as a command's answer.
Reply plan_reply(const BuiltPlan& plan);

}  // namespace orvane
