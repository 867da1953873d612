// Lookups over the built-in tables, each at its worst: the last row, or an id no row has.
#include <string>

#include <benchmark/benchmark.h>

#include "lessons/curriculum.hpp"

namespace orvane {
namespace {

// Reads the last row of the topic extras table, so it requires that table to have at least one
// row.
std::string last_topic_id() { return std::string(topic_extras_table().back().topicId); }

// Walks the lesson groups from the back and returns the topic id of the final lesson in the last
// group that has any; if every group is empty it returns "none:0", and the lesson benchmarks then
// time a miss instead.
std::string last_lesson_id() {
  for (auto g = lesson_groups().rbegin(); g != lesson_groups().rend(); ++g)
    if (!g->lessons.empty()) return std::string(g->lessons[g->lessons.size() - 1].topicId);
  return "none:0";
}

void BM_find_lesson_last(benchmark::State& state) {
  std::string id = last_lesson_id();
  // DoNotOptimize keeps each result alive so the compiler cannot drop the lookup from the timed
  // loop.
  for (auto _ : state) benchmark::DoNotOptimize(find_lesson(id));
}
BENCHMARK(BM_find_lesson_last);

void BM_find_lesson_absent(benchmark::State& state) {
  std::string id = "spa_edx:zz";
  for (auto _ : state) benchmark::DoNotOptimize(find_lesson(id));
}
BENCHMARK(BM_find_lesson_absent);

void BM_get_lesson_copy(benchmark::State& state) {
  // The command's own work: the lookup and the one copy of the text.
  std::string id = last_lesson_id();
  for (auto _ : state) {
    auto text = find_lesson(id);
    // On a miss the benchmark builds the fallback sentence instead of copying the text, so
    // whichever branch the command takes is timed.
    std::string copy = text ? std::string(*text) : no_lesson_sentence(id);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_get_lesson_copy);

void BM_topic_extras_last(benchmark::State& state) {
  std::string id = last_topic_id();
  for (auto _ : state) benchmark::DoNotOptimize(find_topic_extras(id));
}
BENCHMARK(BM_topic_extras_last);

void BM_topic_extras_absent(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(find_topic_extras("custom:1.1"));
}
BENCHMARK(BM_topic_extras_absent);

void BM_subject_defaults_last(benchmark::State& state) {
  for (auto _ : state) {
    // "spa_edx" is the last id in the catalogue order that lessons_test checks, and the side
    // tables follow that order, so each of these four lookups reaches the final row.
    benchmark::DoNotOptimize(subject_rates("spa_edx"));
    benchmark::DoNotOptimize(subject_resources("spa_edx"));
    benchmark::DoNotOptimize(subject_pace("spa_edx"));
    benchmark::DoNotOptimize(subject_weekly("spa_edx"));
  }
}
BENCHMARK(BM_subject_defaults_last);

void BM_spec_refs_last(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(spec_refs("spa_edx"));
}
BENCHMARK(BM_spec_refs_last);

void BM_topic_statements_last(benchmark::State& state) {
  // The last table, filtered to its last topic: every row of it is compared.
  const auto& table = spec_statement_tables().back();
  // Subject and code are copied into owned strings once, outside the timed loop.
  std::string subject(table.subjectId), code(table.rows[table.rows.size() - 1].topicCode);
  for (auto _ : state) {
    std::size_t n = 0;
    // Summing the text lengths makes the loop touch every returned statement.
    for (const auto& s : topic_statements(subject, code)) n += s.text.length;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_topic_statements_last);

void BM_topic_videos_absent(benchmark::State& state) {
  std::string id = last_topic_id();
  for (auto _ : state) benchmark::DoNotOptimize(topic_videos(id));
}
BENCHMARK(BM_topic_videos_absent);

}  // namespace
}  // namespace orvane
