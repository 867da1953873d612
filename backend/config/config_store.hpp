// Loading a profile's plan configuration from its folder, with the built-in
// default and a new profile's empty configuration; writing it back; resetting
// subjects to their built-in form. Nothing is kept between calls.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "config/calendar.hpp"
#include "config/curriculum_lookup.hpp"
#include "config/plan_config.hpp"
#include "base/result.hpp"

namespace orvane {

struct App;
namespace platform {
class FileOps;
}

// The ten subjects of the built-in default configuration, in order.
const std::vector<std::string>& default_subject_ids();

// The built-in subjects of default_subject_ids (catalogue order), the default blocks and review gaps.
PlanConfig default_plan_config(const CurriculumLookup& curriculum);

// No subjects, the school calendar from this week to the summer two school years on, the default gaps.
PlanConfig empty_plan_config(Date today);

// The profile folder's configuration, normalised. Without a folder: the empty configuration.
// Without a readable config.json: the default when the profile has progress (state.json),
// written when config.json is missing; else the empty configuration, nothing written.
PlanConfig load_plan_config(const Result<std::filesystem::path>& folder, const CurriculumLookup& curriculum, Date today,
                            platform::FileOps& files);

// Where a damaged config.json was set aside, while the profile (one with progress) has no plan
// of its own in its place: its configuration is then the built-in default as a fallback. The
// newest such copy; none once a plan is saved again.
std::optional<std::filesystem::path> damaged_config_copy(const std::filesystem::path& folder);

// Writes config.json in the profile folder; an existing file that no longer reads as a
// configuration is first set aside beside it, so nothing the student had is lost unseen.
Status write_plan_config(const App& app, const std::filesystem::path& folder, const PlanConfig& config);

// Every subject with a built-in counterpart (same id) becomes that built-in subject again.
PlanConfig reset_to_catalog(PlanConfig config, const std::vector<SubjectCfg>& catalog);

// Where the configuration and plan commands find the current profile's folder and the curriculum.
struct PlanSources {
  std::function<Result<std::filesystem::path>(const App&)> profile_folder;
  const CurriculumLookup* curriculum = nullptr;
};

// The current profile's folder (profile_dir) and the given curriculum.
PlanSources current_profile_sources(const CurriculumLookup& curriculum);

// The current profile's normalised configuration for today; a config.json that no longer reads
// (in a profile with progress) is first set aside beside it.
PlanConfig load_plan_config(const App& app, const PlanSources& sources);

}  // namespace orvane
