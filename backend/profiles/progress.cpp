// The progress file: the page's progress document stored as state.json in the
// current profile's folder, never interpreted here.
#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/json_files.hpp"
#include "platform/file_ops.hpp"
#include "profiles/internal.hpp"
#include "profiles/profiles.hpp"

namespace orvane::profiles_internal {

namespace {

constexpr const char* kStateFile = "state.json";

Result<Reply> load_state(App& app) {
  auto dir = profile_dir(app);
  if (!dir) return fail(dir.error());
  auto state = read_json(*dir / kStateFile);
  if (!state) return Reply();
  return Reply(*state);
}

Result<Reply> save_state(App& app, const Json& state) {
  auto dir = profile_dir(app);
  if (!dir) return fail(dir.error());
  std::filesystem::path file = *dir / kStateFile;
  // A file that does not read as JSON may still hold the student's work: keep it.
  if (exists_at(file) && !read_json(file))
    if (auto aside = set_aside_file(app, file); !aside) return fail(aside.error());
  if (auto written = write_json_atomic(*app.files, file, state); !written) return fail(written.error());
  return Reply();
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
