// The progress file: the page's progress document stored as state.json in the
// current profile's folder, never interpreted here beyond being an object.
#include <fmt/format.h>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/json_files.hpp"
#include "platform/file_ops.hpp"
#include "profiles/internal.hpp"
#include "profiles/profiles.hpp"

namespace orvane::profiles_internal {

namespace {

constexpr const char* kStateFile = "state.json";

// A progress document is an object (or the null an empty save writes); any other text,
// JSON or not, is a damaged file that may still hold the student's work.
bool is_progress(const std::optional<Json>& value) { return value && (value->is_object() || value->is_null()); }

std::string damaged_notice(const std::filesystem::path& copy) {
  return fmt::format("Your progress file was damaged, so it was kept aside as {}; what you see here is saved from now on.",
                     copy.string());
}

Result<Reply> load_state(App& app) {
  auto dir = profile_dir(app);
  if (!dir) return fail(dir.error());
  const std::filesystem::path file = *dir / kStateFile;
  auto bytes = read_file(file);
  // Missing or unreadable for now: nothing to show, and nothing to move.
  if (!bytes) return Reply();
  auto state = parse_json_text(*bytes);
  if (is_progress(state)) return Reply(*state);
  // Set aside at once and said once: the next start finds no file, and the copy stays.
  auto copy = move_file_aside(app, file);
  if (!copy) return fail(fmt::format("Your progress file is damaged, and it could not be kept aside: {}", copy.error()));
  return fail(damaged_notice(*copy));
}

Result<Reply> save_state(App& app, const Json& state) {
  auto dir = profile_dir(app);
  if (!dir) return fail(dir.error());
  std::filesystem::path file = *dir / kStateFile;
  // A file that does not read as progress may still hold the student's work: keep it,
  // and say so in the reply (null otherwise), since no start will find it now.
  std::filesystem::path copy;
  if (exists_at(file) && !is_progress(read_json(file))) {
    auto aside = move_file_aside(app, file);
    if (!aside) return fail(aside.error());
    copy = *aside;
  }
  if (auto written = write_json_atomic(*app.files, file, state); !written) return fail(written.error());
  if (copy.empty()) return Reply();
  Reply reply = Reply::object();
  reply["notice"] = damaged_notice(copy);
  return reply;
}

Result<Reply> state_path(App& app) {
  auto dir = profile_dir(app);
  if (!dir) return fail(dir.error());
  return Reply((*dir / kStateFile).string());
}

}  // namespace

void add_progress_commands(Dispatcher& dispatcher) {
  dispatcher.add("load_state", Runs::main, {}, [](App& app, const Args&) { return load_state(app); });
  dispatcher.add("save_state", Runs::main, {json_arg("state")},
                 [](App& app, const Args& a) { return save_state(app, a.json(0)); });
  dispatcher.add("state_path", Runs::main, {}, [](App& app, const Args&) { return state_path(app); });
}

}  // namespace orvane::profiles_internal
