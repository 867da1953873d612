#include "backup/backup.hpp"

#include <algorithm>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/json_files.hpp"
#include "platform/clock.hpp"
#include "platform/file_ops.hpp"
#include "platform/known_folders.hpp"
#include "platform/opener.hpp"
#include "profiles/profiles.hpp"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderName = "Orvane backups";
constexpr const char* kOlderFolderName = "Veltrina backups";
constexpr const char* kNameStampFormat = "%Y-%m-%d-%H%M%S";

int number(std::string_view text, std::size_t at, std::size_t width) {
  int n = 0;
  for (std::size_t i = at; i < at + width; ++i) n = n * 10 + (text[i] - '0');
  return n;
}

Json read_or_null(const fs::path& file) { return read_json(file).value_or(Json()); }

// The current profile's id and name from the registry; the name is null when no profile has the id.
struct Current {
  std::string id;
  Json name;
};

Result<Current> current_profile(const App& app) {
  auto opened = open_registry(app);
  if (!opened) return fail(opened.error());
  const Registry& registry = opened->registry;
  Current current{registry.current, Json()};
  for (const auto& p : registry.profiles)
    if (p.id == registry.current) {
      // The id names this profile's backups, so a damaged one is refused here too.
      if (auto ok = check_profile_id(p.id); !ok) return fail(ok.error());
      current.name = p.name;
      break;
    }
  return current;
}

Result<Reply> auto_backup(App& app, const Json& state, bool force) {
  auto folder = backup_folder(app);
  if (!folder) return fail(folder.error());
  auto current = current_profile(app);
  if (!current) return fail(current.error());
  auto now = app.clock->now();
  std::string saved_at = platform::format_local(now, "%Y-%m-%dT%H:%M:%S");
  auto dir = profile_dir(app);
  if (!dir) return fail(dir.error());
  Json content = {{"savedAt", saved_at},
                  {"profile", current->name},
                  {"state", state},
                  {"config", read_or_null(*dir / "config.json")}};
  if (!force) {
    auto existing = list_profile_backups(*folder, current->id);
    // A newest time in the future (a clock that was wrong) holds off backups too.
    if (!existing.empty() && now - existing.front().time.at < BACKUP_INTERVAL)
      return profile_backup_status(*folder, current->id, std::nullopt);
  }
  if (auto made = make_folders(*folder); !made) return fail("Couldn't make the backup folder: " + made.error());
  std::string name =
      fmt::format("backup-{}-{}.json", backup_stem(current->id), platform::format_local(now, kNameStampFormat));
  fs::path target = *folder / name;
  fs::path temp = *folder / (name + ".tmp");
  (void)app.files->remove(temp);
  if (auto written = app.files->create_write_sync(temp, pretty_json(content), 0600); !written) {
    (void)app.files->remove(temp);
    return fail("Couldn't write the backup: " + written.error());
  }
  if (auto renamed = app.files->rename(temp, target); !renamed) {
    (void)app.files->remove(temp);
    return fail("Couldn't save the backup: " + renamed.error());
  }
  (void)app.files->sync_dir(*folder);
  auto all = list_profile_backups(*folder, current->id);
  for (std::size_t i = BACKUP_KEEP; i < all.size(); ++i) (void)app.files->remove(all[i].path);
  return profile_backup_status(*folder, current->id, target);
}

Result<Reply> backup_status(App& app) {
  auto current = current_profile(app);
  if (!current) return fail(current.error());
  auto folder = backup_folder(app);
  if (!folder) return fail(folder.error());
  return profile_backup_status(*folder, current->id, std::nullopt);
}

Result<Reply> open_backups(App& app) {
  auto folder = backup_folder(app);
  if (!folder) return fail(folder.error());
  if (auto made = make_folders(*folder); !made) return fail(made.error());
  if (auto opened = app.opener->open(folder->string()); !opened) return fail(opened.error());
  return Reply();
}

Result<Reply> manual_backup(App& app) {
  auto dir = profile_dir(app);
  if (!dir) return fail(dir.error());
  std::string stamp = platform::format_local(app.clock->now(), kNameStampFormat);
  fs::path backups = *dir / "backups";
  if (auto made = make_folders(backups); !made) return fail(made.error());
  Json content = {{"config", read_or_null(*dir / "config.json")},
                  {"savedAt", stamp},
                  {"state", read_or_null(*dir / "state.json")}};
  fs::path file = backups / fmt::format("backup-{}.json", stamp);
  if (auto written = write_json_atomic(*app.files, file, content); !written) return fail(written.error());
  return Reply(file.string());
}

}  // namespace

std::string BackupTime::iso() const {
  return fmt::format("{}T{}:{}:{}", stamp.substr(0, 10), stamp.substr(11, 2), stamp.substr(13, 2),
                     stamp.substr(15, 2));
}

Result<fs::path> backup_folder(const App& app) {
  auto documents = app.folders->documents();
  if (!documents) return fail(documents.error());
  fs::path folder = *documents / kFolderName;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec)) && fs::is_directory(*documents / kOlderFolderName, ec))
    (void)move_no_replace(*documents / kOlderFolderName, folder);
  return folder;
}

std::string backup_stem(std::string_view id) {
  if (id.empty()) return "profile";
  std::string stem(id);
  for (char& c : stem)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '-';
  return stem;
}

std::optional<BackupTime> parse_backup_time(std::string_view text) {
  static constexpr std::string_view kShape = "dddd-dd-dd-dddddd";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != '-') return std::nullopt;
  }
  if (!parse_ymd(text.substr(0, 10))) return std::nullopt;
  int hour = number(text, 11, 2), minute = number(text, 13, 2), second = number(text, 15, 2);
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::tm tm{};
  tm.tm_year = number(text, 0, 4) - 1900;
  tm.tm_mon = number(text, 5, 2) - 1;
  tm.tm_mday = number(text, 8, 2);
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return BackupTime{std::string(text), std::chrono::system_clock::from_time_t(std::mktime(&tm))};
}

std::vector<BackupEntry> list_profile_backups(const fs::path& folder, std::string_view id) {
  std::string prefix = fmt::format("backup-{}-", backup_stem(id));
  std::vector<BackupEntry> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + 5 || !name.starts_with(prefix) || !name.ends_with(".json")) continue;
    auto time = parse_backup_time(std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 5));
    if (time) found.push_back({*time, it->path()});
  }
  // The name's time decides, never the file's own dates; its text sorts as the local time does.
  std::stable_sort(found.begin(), found.end(),
                   [](const BackupEntry& a, const BackupEntry& b) { return a.time.stamp > b.time.stamp; });
  return found;
}

Reply profile_backup_status(const fs::path& folder, std::string_view id, const std::optional<fs::path>& made) {
  auto backups = list_profile_backups(folder, id);
  Reply status = Reply::object();
  status["folder"] = folder.string();
  status["last"] = backups.empty() ? Reply() : Reply(backups.front().time.iso());
  status["made"] = made ? Reply(made->string()) : Reply();
  status["count"] = backups.size();
  return status;
}

void register_backup_commands(Dispatcher& dispatcher) {
  dispatcher.add("auto_backup", Runs::main, {json_arg("state"), boolean_arg("force")},
                 [](App& app, const Args& a) { return auto_backup(app, a.json(0), a.boolean(1)); });
  dispatcher.add("backup_status", Runs::main, {}, [](App& app, const Args&) { return backup_status(app); });
  dispatcher.add("open_backups", Runs::main, {}, [](App& app, const Args&) { return open_backups(app); });
  dispatcher.add("backup", Runs::main, {}, [](App& app, const Args&) { return manual_backup(app); });
}

}  // namespace orvane
