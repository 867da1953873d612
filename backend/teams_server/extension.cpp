// The Teams extension's folder, the search for Chrome and the Teams commands.
#include <system_error>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/json_files.hpp"
#include "platform/file_ops.hpp"
#include "platform/opener.hpp"
#include "platform/process.hpp"
#include "teams_server/extension_files.hpp"
#include "teams_server/teams_server.hpp"

namespace orvane {

namespace fs = std::filesystem;

Result<fs::path> extension_folder(const App& app) {
  auto local = local_data_dir(app);
  if (!local) return fail(local.error());
  return *local / "Teams extension";
}

Status write_teams_extension(const fs::path& folder) {
  for (const auto& file : EXTENSION_FILES) {
    fs::path target = folder / fs::path(file.path);
    // Unchanged files keep their modification times.
    if (auto current = read_file(target); current && *current == file.content) continue;
    if (auto made = create_private_dirs(target.parent_path()); !made) return made;
    // Through a rename, so a browser reloading the folder never meets half a file.
    if (auto written = write_file_atomic(platform::real_files(), target, file.content); !written) return written;
  }
  return {};
}

ChromeSearch system_chrome_search() { return ChromeSearch{platform::process_env(), platform::find_program}; }

std::optional<fs::path> find_chrome(const ChromeSearch& search) {
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
    auto base = search.env(variable);
    if (!base || base->empty()) continue;
    fs::path candidate = fs::path(*base) / "Google" / "Chrome" / "Application" / "chrome.exe";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
  for (const char* program : {"google-chrome", "chromium"}) {
    if (auto found = search.on_path(program)) return found;
  }
  return std::nullopt;
}

Result<std::string> setup_teams_extension(App& app, const ChromeSearch& search) {
  auto folder = extension_folder(app);
  if (!folder) return fail(folder.error());
  if (auto written = write_teams_extension(*folder); !written)
    return fail(fmt::format("Couldn't write the extension folder: {}", written.error()));
  // Shown selected, ready to be dragged onto the extensions page; failures to open are ignored.
  (void)app.opener->reveal(*folder);
  if (auto chrome = find_chrome(search)) (void)app.processes->spawn_detached({chrome->string(), "chrome://extensions/"});
  return folder->string();
}

Status open_teams(App& app, const ChromeSearch& search) {
  // Chrome first: the extension lives there, so opening Teams also brings a fresh sync.
  if (auto chrome = find_chrome(search)) {
    if (app.processes->spawn_detached({chrome->string(), kTeamsAddress})) return {};
  }
  return app.opener->open(kTeamsAddress);
}

void register_teams_server_commands(Dispatcher& dispatcher, ChromeSearch search) {
  dispatcher.add("teams_assignments", Runs::main, {}, [](App& app, const Args&) -> Result<Reply> {
    auto stored = teams_assignments(app);
    if (!stored) return fail(stored.error());
    return Reply(*stored);
  });
  dispatcher.add("setup_teams_extension", Runs::main, {}, [search](App& app, const Args&) -> Result<Reply> {
    auto folder = setup_teams_extension(app, search);
    if (!folder) return fail(folder.error());
    return Reply(*folder);
  });
  dispatcher.add("open_teams", Runs::main, {}, [search](App& app, const Args&) -> Result<Reply> {
    auto opened = open_teams(app, search);
    if (!opened) return fail(opened.error());
    return Reply();
  });
}

}  // namespace orvane
