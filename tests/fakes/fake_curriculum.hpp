// A curriculum of the test's own making, so plan and configuration tests do
// not change when the built-in content does.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "config/curriculum_lookup.hpp"

namespace orvane::testing {

class FakeCurriculum final : public CurriculumLookup {
 public:
  std::vector<SubjectCfg> catalog;
  std::map<std::pair<std::string, std::string>, std::vector<SpecStatement>> statement_rows;
  std::map<std::string, std::vector<PlanVideo>> video_rows;
  std::vector<std::string> lessons;
  std::map<std::string, std::vector<std::string>> ref_rows;

  std::vector<SubjectCfg> subject_catalog_configs() const override { return catalog; }
  std::vector<SpecStatement> statements(std::string_view subject_id, std::string_view code) const override {
    auto found = statement_rows.find({std::string(subject_id), std::string(code)});
    return found == statement_rows.end() ? std::vector<SpecStatement>{} : found->second;
  }
  std::vector<PlanVideo> videos(std::string_view topic_id) const override {
    auto found = video_rows.find(std::string(topic_id));
    return found == video_rows.end() ? std::vector<PlanVideo>{} : found->second;
  }
  bool has_lesson(std::string_view topic_id) const override {
    for (const auto& id : lessons)
      if (id == topic_id) return true;
    return false;
  }
  std::vector<std::string> spec_refs(std::string_view subject_id) const override {
    auto found = ref_rows.find(std::string(subject_id));
    return found == ref_rows.end() ? std::vector<std::string>{} : found->second;
  }
};

}  // namespace orvane::testing
