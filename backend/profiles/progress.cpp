// The progress file: the page's progress document stored as state.json in the
// current profile's folder, never interpreted here beyond being an object.
#include <fmt/format.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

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

// What a file on disk is, as far as telling one version of it from another goes.
struct FileMark {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  friend bool operator==(const FileMark& a, const FileMark& b) {
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
           a.mtime.tv_nsec == b.mtime.tv_nsec && a.ctime.tv_sec == b.ctime.tv_sec && a.ctime.tv_nsec == b.ctime.tv_nsec;
  }
};

std::optional<FileMark> mark_of(const std::filesystem::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileMark{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The progress files this program last wrote, or read whole as progress, each with its mark then.
// A file still bearing that mark holds that progress, so a save need not read it again to know
// it is no damaged file to keep. Only marks are kept, never a file's content.
std::mutex& sound_lock() {
  static std::mutex lock;
  return lock;
}
std::map<std::string, FileMark>& sound_files() {
  static std::map<std::string, FileMark> files;
  return files;
}

void note_sound(const std::filesystem::path& file, const std::optional<FileMark>& mark) {
  std::lock_guard lock(sound_lock());
  if (mark) sound_files()[file.string()] = *mark;
  else sound_files().erase(file.string());
}

bool known_sound(const std::filesystem::path& file) {
  auto mark = mark_of(file);
  std::lock_guard lock(sound_lock());
  auto found = sound_files().find(file.string());
  return mark && found != sound_files().end() && found->second == *mark;
}

Result<Reply> load_state(App& app) {
  auto dir = profile_dir(app);
  if (!dir) return fail(dir.error());
  const std::filesystem::path file = *dir / kStateFile;
  auto before = mark_of(file);
  auto bytes = read_file(file);
  // Missing or unreadable for now: nothing to show, and nothing to move.
  if (!bytes) return Reply();
  auto state = parse_json_text(*bytes);
  if (is_progress(state)) {
    // Unchanged while it was read: the file is the progress just parsed.
    if (before && mark_of(file) == before) note_sound(file, before);
    return Reply(*state);
  }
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
  if (exists_at(file) && !known_sound(file) && !is_progress(read_json(file))) {
    auto aside = move_file_aside(app, file);
    if (!aside) return fail(aside.error());
    copy = *aside;
  }
  // Compact: the page sends the whole document at every save, and nobody reads this file by eye.
  const std::string text = state.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (auto written = write_file_atomic(*app.files, file, text); !written) {
    note_sound(file, std::nullopt);
    return fail(written.error());
  }
  note_sound(file, is_progress(state) ? mark_of(file) : std::nullopt);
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
