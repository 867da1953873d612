// The plan request end to end (read config.json, normalise, build, serialise,
// write the reply text), and building and serialising alone, for the default
// configuration, every built-in course and a stress configuration; and the
// plan editor's requests end to end: get_config, and save_config (read the
// page's configuration, normalise, write config.json, answer with the plan).
#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "config/builtin_curriculum.hpp"
#include "config/config_store.hpp"
#include "config/normalize.hpp"
#include "core/json_files.hpp"
#include "fakes/test_app.hpp"
#include "plan/config_commands.hpp"
#include "plan/plan.hpp"
#include "plan/plan_commands.hpp"

namespace orvane {
namespace {

const CurriculumLookup& curriculum() { return builtin_curriculum(); }

PlanConfig default_config() { return default_plan_config(curriculum()); }

PlanConfig all_courses_config() {
  PlanConfig config = default_config();
  config.subjects = curriculum().subject_catalog_configs();
  return config;
}

// Every course paced ahead with a weekly piece, over one term block longer than the plan's ten-year cap.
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
    PlanSources sources{[this](const App&) -> Result<std::filesystem::path> { return folder; }, &curriculum()};
    register_plan_commands(dispatcher, sources);
    register_config_commands(dispatcher, sources);
  }
  // Runs one command and gives the length of its answer.
  std::size_t call(const char* command, Json args) {
    std::size_t bytes = 0;
    dispatcher.dispatch(Invocation{command, std::move(args)},
                        Resolver([&](bool, std::string text) { bytes = text.size(); }));
    return bytes;
  }
};

void get_plan(benchmark::State& state, PlanConfig (*make)()) {
  Fixture fixture(make());
  std::size_t bytes = 0;
  for (auto _ : state) bytes = fixture.call("get_plan", Json::object());
  state.counters["bytes"] = static_cast<double>(bytes);
}

void get_config(benchmark::State& state, PlanConfig (*make)()) {
  Fixture fixture(make());
  std::size_t bytes = 0;
  for (auto _ : state) bytes = fixture.call("get_config", Json::object());
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The page sends back what get_config gave it; the payload arrives parsed, as the host delivers it.
void save_config(benchmark::State& state, PlanConfig (*make)()) {
  Fixture fixture(make());
  const Json args = {{"config", Json(plan_config_reply(make()))}};
  std::size_t bytes = 0;
  for (auto _ : state) bytes = fixture.call("save_config", args);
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
BENCHMARK_CAPTURE(get_config, default, default_config)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(get_config, all_courses, all_courses_config)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save_config, default, default_config)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save_config, all_courses, all_courses_config)->Unit(benchmark::kMillisecond);

// Cases compare best within one run, each taken in turns with the others on one processor: by
// default every case runs ten times interleaved and its median is reported, and the ratios the
// plan request is held to are printed at the end. Flags given on the command line override these.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Color : OO_None) {}
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.error_occurred) continue;
      // A run of one repetition stands for its median.
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      Case& seen = cases_[run.run_name.function_name];
      seen.time = run.GetAdjustedRealTime();
      if (auto bytes = run.counters.find("bytes"); bytes != run.counters.end()) seen.bytes = bytes->second.value;
    }
  }

  void print_ratios() const {
    std::printf("\nRatios in this run, of the medians:\n");
    for (const char* name : {"default", "all_courses", "stress"}) {
      const Case* whole = find(std::string("get_plan/") + name);
      const Case* build = find(std::string("build/") + name);
      const Case* write = find(std::string("serialise/") + name);
      if (whole && build && write)
        std::printf("  get_plan/%s = %.2f x (build + serialise)\n", name, whole->time / (build->time + write->time));
    }
    const Case* small = find("serialise/default");
    const Case* large = find("serialise/stress");
    if (small && large && small->bytes > 0 && large->bytes > 0)
      std::printf("  serialise/stress per byte = %.2f x serialise/default per byte\n",
                  (large->time / large->bytes) / (small->time / small->bytes));
  }

 private:
  struct Case {
    double time = 0;
    double bytes = 0;
  };
  const Case* find(const std::string& name) const {
    auto found = cases_.find(name);
    return found == cases_.end() ? nullptr : &found->second;
  }
  std::map<std::string, Case> cases_;
};

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  // The run stays on the processor it started on: this machine's processors differ in speed from
  // moment to moment, and a case moved to another would compare with the others unfairly.
  if (const int cpu = sched_getcpu(); cpu >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    (void)sched_setaffinity(0, sizeof one, &one);
  }
  std::vector<char*> args{argv[0]};
  char repetitions[] = "--benchmark_repetitions=10";
  char time[] = "--benchmark_min_time=0.1";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.end(), {repetitions, time, interleaving, aggregates});
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  orvane::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
