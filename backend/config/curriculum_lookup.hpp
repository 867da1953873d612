// What the configuration and the plan builder ask of the built-in curriculum,
// behind one small interface so that tests can give their own content and
// content edits do not change what the tests expect.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/plan_config.hpp"

namespace orvane {

// One specification statement of a topic.
struct SpecStatement {
  std::string code;
  std::string label;
  friend bool operator==(const SpecStatement&, const SpecStatement&) = default;
};

// One video of a plan topic: the video site's 11-character id, its title and channel (the
// built-in table's row of the same shape holds offsets into the curriculum's text store).
struct PlanVideo {
  std::string id;
  std::string title;
  std::string by;
  friend bool operator==(const PlanVideo&, const PlanVideo&) = default;
};

class CurriculumLookup {
 public:
  virtual ~CurriculumLookup() = default;
  // Every built-in subject in configuration form, in catalogue order.
  virtual std::vector<SubjectCfg> subject_catalog_configs() const = 0;
  // The statements of a subject's topic code, in table order; none for most subjects.
  virtual std::vector<SpecStatement> statements(std::string_view subject_id, std::string_view code) const = 0;
  // The built-in videos of a topic id.
  virtual std::vector<PlanVideo> videos(std::string_view topic_id) const = 0;
  // True when a built-in lesson exists for the topic id.
  virtual bool has_lesson(std::string_view topic_id) const = 0;
  // The specification's reference codes of a subject.
  virtual std::vector<std::string> spec_refs(std::string_view subject_id) const = 0;
};

}  // namespace orvane
