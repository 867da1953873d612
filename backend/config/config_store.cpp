#include "config/config_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "config/normalize.hpp"
#include "core/app.hpp"
#include "core/json_files.hpp"
#include "platform/file_ops.hpp"
#include "profiles/profiles.hpp"

namespace orvane {

namespace {

constexpr const char* kConfigFile = "config.json";
constexpr const char* kStateFile = "state.json";

bool present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Reads the file's bytes into `buffer` (which only ever grows) and gives how many there are;
// any trouble reads as no file.
std::optional<std::size_t> read_bytes(const std::filesystem::path& path, std::string& buffer) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  const std::size_t expected = ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  // A byte beyond the size seen, so the end is met without growing; a file that grew meanwhile reads on.
  if (buffer.size() < expected + 1) buffer.resize(expected + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return filled;
}

std::optional<PlanConfig> read_config_file(const std::filesystem::path& path) {
  // Every plan request reads the file: one buffer a thread, kept from read to read, spares the
  // allocation and the fresh pages each time.
  thread_local std::string buffer;
  auto size = read_bytes(path, buffer);
  if (!size) return std::nullopt;
  auto config = plan_config_from_text(std::string_view(buffer.data(), *size));
  if (!config) return std::nullopt;
  return std::move(*config);
}

Status write_config_file(platform::FileOps& files, const std::filesystem::path& path, const PlanConfig& config) {
  return write_file_atomic(files, path, plan_config_file_text(config));
}

}  // namespace

const std::vector<std::string>& default_subject_ids() {
  static const std::vector<std::string> ids = {"maths",  "fpm",     "bus", "econ", "cs",
                                               "englit", "englang", "bio", "chem", "phys"};
  return ids;
}

PlanConfig default_plan_config(const CurriculumLookup& curriculum) {
  PlanConfig config;
  const auto& ids = default_subject_ids();
  for (auto& subject : curriculum.subject_catalog_configs())
    if (std::find(ids.begin(), ids.end(), subject.id) != ids.end()) config.subjects.push_back(std::move(subject));
  config.blocks = default_blocks();
  config.reviewGaps = default_review_gaps();
  return config;
}

PlanConfig empty_plan_config(Date today) {
  PlanConfig config;
  config.blocks = school_calendar(today, school_start_year(today) + 2);
  config.reviewGaps = default_review_gaps();
  return config;
}

std::optional<std::filesystem::path> damaged_config_copy(const std::filesystem::path& folder) {
  if (present(folder / kConfigFile) || !present(folder / kStateFile)) return std::nullopt;
  std::optional<std::filesystem::path> newest;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("config.unusable-", 0) != 0 || name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    if (!newest || name > newest->filename().string()) newest = it->path();
  }
  return newest;
}

PlanConfig load_plan_config(const Result<std::filesystem::path>& folder, const CurriculumLookup& curriculum, Date today,
                            platform::FileOps& files) {
  if (!folder) return empty_plan_config(today);
  const auto path = *folder / kConfigFile;
  PlanConfig config;
  if (auto read = read_config_file(path)) {
    config = std::move(*read);
  } else if (present(*folder / kStateFile)) {
    config = default_plan_config(curriculum);
    // The default goes in only where no plan ever was: after a damaged one it stays a fallback
    // (damaged_config_copy) until a real plan is saved, so it is never mistaken for the student's.
    if (!present(path) && !damaged_config_copy(*folder)) (void)write_config_file(files, path, config);
  } else {
    config = empty_plan_config(today);
  }
  normalize_plan_config(config);
  return config;
}

Status write_plan_config(const App& app, const std::filesystem::path& folder, const PlanConfig& config) {
  const auto path = folder / kConfigFile;
  if (present(path) && !read_config_file(path)) {
    if (auto moved = set_aside_file(app, path); !moved) return moved;
  }
  return write_config_file(*app.files, path, config);
}

PlanConfig reset_to_catalog(PlanConfig config, const std::vector<SubjectCfg>& catalog) {
  for (auto& subject : config.subjects) {
    auto built_in =
        std::find_if(catalog.begin(), catalog.end(), [&](const SubjectCfg& c) { return c.id == subject.id; });
    if (built_in != catalog.end()) subject = *built_in;
  }
  return config;
}

PlanSources current_profile_sources(const CurriculumLookup& curriculum) {
  return PlanSources{[](const App& app) { return profile_dir(app); }, &curriculum};
}

PlanConfig load_plan_config(const App& app, const PlanSources& sources) {
  auto folder = sources.profile_folder(app);
  // A damaged file is set aside at once, so the student can be told where it went.
  if (folder && present(*folder / kStateFile)) {
    const auto path = *folder / kConfigFile;
    if (present(path) && !read_config_file(path)) (void)set_aside_file(app, path);
  }
  return load_plan_config(folder, *sources.curriculum, local_today(*app.clock), *app.files);
}

}  // namespace orvane
