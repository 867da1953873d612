#include "config/builtin_curriculum.hpp"

#include "lessons/curriculum.hpp"

namespace orvane {

namespace {

std::string text(std::string_view view) { return std::string(view); }

class BuiltinCurriculum final : public CurriculumLookup {
 public:
  std::vector<SubjectCfg> subject_catalog_configs() const override {
    std::vector<SubjectCfg> out;
    out.reserve(catalog_subjects().size());
    for (const auto& row : catalog_subjects()) out.push_back(catalog_subject_config(row));
    return out;
  }

  std::vector<SpecStatement> statements(std::string_view subject_id, std::string_view code) const override {
    std::vector<SpecStatement> out;
    for (const auto& row : topic_statements(subject_id, code))
      out.push_back(SpecStatement{text(row.code), text(row.text)});
    return out;
  }

  std::vector<PlanVideo> videos(std::string_view topic_id) const override {
    std::vector<PlanVideo> out;
    for (const auto& video : topic_videos(topic_id))
      out.push_back(PlanVideo{text(video.id), text(video.title), text(video.by)});
    return out;
  }

  bool has_lesson(std::string_view topic_id) const override { return orvane::has_lesson(topic_id); }

  std::vector<std::string> spec_refs(std::string_view subject_id) const override {
    std::vector<std::string> out;
    for (const auto& ref : orvane::spec_refs(subject_id)) out.push_back(text(ref));
    return out;
  }
};

}  // namespace

SubjectCfg catalog_subject_config(const CatalogSubject& row) {
  SubjectCfg out;
  out.id = text(row.id);
  out.name = text(row.name);
  out.full = text(row.full);
  out.color = text(row.color);
  out.papers = text(row.papers);
  out.spec = text(row.spec);
  for (const auto& section : row.sections) out.sections.push_back(text(section));
  for (const auto& topic : row.topics) {
    TopicCfg cfg;
    cfg.code = text(topic.code);
    cfg.title = text(topic.title);
    cfg.hours = topic.hours;
    const std::string topic_id = out.id + ":" + cfg.code;
    for (const auto& objective : topic_objectives(topic_id)) cfg.objectives.push_back(text(objective));
    cfg.watch = text(topic_watch(topic_id));
    out.topics.push_back(std::move(cfg));
  }
  for (const auto& band : subject_rates(out.id)) out.rates.push_back(RateBand{band.fromWeek, band.term, band.summer});
  for (const auto& link : subject_resources(out.id))
    out.resources.push_back(ResourceLink{text(link.label), text(link.url)});
  out.pace = text(subject_pace(out.id));
  for (const auto& piece : subject_weekly(out.id))
    out.weekly.push_back(WeeklyCfg{text(piece.label), piece.hours, text(piece.note)});
  return out;
}

const CurriculumLookup& builtin_curriculum() {
  static const BuiltinCurriculum curriculum;
  return curriculum;
}

}  // namespace orvane
