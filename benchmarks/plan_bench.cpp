// The plan request end to end (read config.json, normalise, build, serialise,
// write the reply text), and building and serialising alone, for the default
// configuration, every built-in course and a stress configuration.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "config/normalize.hpp"
#include "core/json_files.hpp"
#include "fakes/fake_curriculum.hpp"
#include "fakes/test_app.hpp"
#include "plan/plan.hpp"
#include "plan/plan_commands.hpp"

namespace orvane {
namespace {

// A curriculum shaped like the built-in one: 41 courses of about 34 topics, each with objectives,
// a note, three videos and, for eight courses, statements.
const testing::FakeCurriculum& curriculum() {
  static const testing::FakeCurriculum built = [] {
    testing::FakeCurriculum c;
    for (int s = 0; s < 41; ++s) {
      SubjectCfg subject;
      subject.id = s < 10 ? std::vector<std::string>{"maths",  "fpm",     "bus", "econ", "cs",
                                                     "englit", "englang", "bio", "chem", "phys"}[s]
                          : fmt::format("course{}", s);
      subject.name = fmt::format("Course {}", s);
      subject.full = fmt::format("Board GCSE Course {} ({})", s, 8000 + s);
      subject.color = "var(--maths)";
      subject.papers = std::string(300, 'p');
      subject.spec = "https://example.org/spec.pdf";
      for (int k = 0; k < 6; ++k) subject.sections.push_back(fmt::format("{} Section {}", k + 1, k + 1));
      for (int t = 0; t < 34; ++t) {
        TopicCfg topic{fmt::format("{}.{}", t / 6 + 1, t % 6 + 1), fmt::format("A topic title number {}", t),
                       0.5 + (t % 7) * 0.5};
        for (int o = 0; o < 4; ++o) topic.objectives.push_back(std::string(70, 'o'));
        topic.watch = std::string(150, 'w');
        const std::string id = subject.id + ":" + topic.code;
        for (int v = 0; v < 3; ++v) c.video_rows[id].push_back(PlanVideo{"abcdefghijk", "A video title", "A channel"});
        if (s < 8) c.statement_rows[{subject.id, topic.code}] = {SpecStatement{"1.1.1", std::string(60, 's')}};
        c.lessons.push_back(id);
        subject.topics.push_back(std::move(topic));
      }
      subject.rates = {RateBand{1, s % 3 == 0 ? 1.5 : 0.75, 0.5}};
      subject.resources = {ResourceLink{"Revision site", "https://example.org"}};
      subject.pace = s % 3 == 0 ? "ahead" : "school";
      for (int r = 0; r < 25; ++r) c.ref_rows[subject.id].push_back(fmt::format("{}.{}", r / 5, r % 5));
      c.catalog.push_back(std::move(subject));
    }
    return c;
  }();
  return built;
}

PlanConfig default_config() {
  PlanConfig config;
  for (const auto& s : curriculum().catalog)
    if (config.subjects.size() < 10) config.subjects.push_back(s);
  config.blocks = default_blocks();
  config.reviewGaps = default_review_gaps();
  return config;
}

PlanConfig all_courses_config() {
  PlanConfig config = default_config();
  config.subjects = curriculum().catalog;
  return config;
}

// Every course paced ahead with a weekly piece, ten years of term weeks.
PlanConfig stress_config() {
  PlanConfig config = all_courses_config();
  for (auto& s : config.subjects) {
    s.pace = "ahead";
    s.weekly = {WeeklyCfg{"Timed writing piece", 1, std::string(120, 'n')}};
    s.rates = {RateBand{1, 2, 1}, RateBand{60, 0.5, 0.5}};
  }
  config.blocks = {BlockCfg{"2026-09-07", 600, "term", "Term", 10, "A1"}};
  return config;
}

struct Fixture {
  testing::TestApp t;
  Dispatcher dispatcher{t.app};
  std::filesystem::path folder = t.root.path() / "profile";
  explicit Fixture(const PlanConfig& config) {
    std::filesystem::create_directories(folder);
    (void)write_json_atomic(folder / "config.json", plan_config_to_value(config));
    register_plan_commands(
        dispatcher, PlanSources{[this](const App&) -> Result<std::filesystem::path> { return folder; }, &curriculum()});
  }
};

void get_plan(benchmark::State& state, PlanConfig (*make)()) {
  Fixture fixture(make());
  std::size_t bytes = 0;
  for (auto _ : state) {
    fixture.dispatcher.dispatch(Invocation{"get_plan", Json::object()},
                                Resolver([&](bool, std::string text) { bytes = text.size(); }));
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void build(benchmark::State& state, PlanConfig (*make)()) {
  PlanConfig config = make();
  normalize_plan_config(config);
  for (auto _ : state) benchmark::DoNotOptimize(build_plan(config, nullptr, curriculum()));
}

void serialise(benchmark::State& state, PlanConfig (*make)()) {
  PlanConfig config = make();
  normalize_plan_config(config);
  const BuiltPlan plan = build_plan(config, nullptr, curriculum());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = serialize_plan(plan);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK_CAPTURE(get_plan, default, default_config)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(get_plan, all_courses, all_courses_config)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(get_plan, stress, stress_config)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(build, default, default_config)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(build, all_courses, all_courses_config)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(build, stress, stress_config)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(serialise, default, default_config)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(serialise, all_courses, all_courses_config)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(serialise, stress, stress_config)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
