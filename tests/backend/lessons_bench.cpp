// Lookups over the built-in tables, each at its worst: the last row, or an id no row has.
#include <string>

#include <benchmark/benchmark.h>

#include "lessons/curriculum.hpp"

namespace orvane {
namespace {

std::string last_topic_id() {
  const auto& subject = catalog_subjects().back();
  const auto& topics = subject.topics.empty() ? catalog_subjects()[0].topics : subject.topics;
  const auto& owner = subject.topics.empty() ? catalog_subjects()[0] : subject;
  return std::string(owner.id) + ":" + std::string(topics[topics.size() - 1].code);
}

std::string last_lesson_id() {
  for (auto g = lesson_groups().rbegin(); g != lesson_groups().rend(); ++g)
    if (!g->lessons.empty()) return std::string(g->lessons[g->lessons.size() - 1].topicId);
  return "none:0";
}

void BM_find_lesson_last(benchmark::State& state) {
  std::string id = last_lesson_id();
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
  // fpm's table is searched last; its last topic's rows sit at the end.
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& s : topic_statements("fpm", "10.3")) n += s.text.length;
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
