#include "platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/os_error.hpp"

namespace orvane::platform {

namespace fs = std::filesystem;

EnvReader process_env() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

XdgFolders::XdgFolders(EnvReader env) : env_(std::move(env)) {}

std::optional<fs::path> XdgFolders::home() const {
  if (auto home = env_("HOME"); home && !home->empty() && fs::path(*home).is_absolute()) return fs::path(*home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0])
    return fs::path(entry->pw_dir);
  return std::nullopt;
}

namespace {

// An XDG base directory counts only when it is an absolute path.
std::optional<fs::path> absolute_env(const EnvReader& env, const char* name) {
  auto value = env(name);
  if (value && !value->empty() && fs::path(*value).is_absolute()) return fs::path(*value);
  return std::nullopt;
}

}  // namespace

Result<fs::path> XdgFolders::roaming() const {
  if (auto dir = absolute_env(env_, "XDG_CONFIG_HOME")) return *dir;
  if (auto h = home()) return *h / ".config";
  return fail(kUnknownPath);
}

Result<fs::path> XdgFolders::local() const {
  if (auto dir = absolute_env(env_, "XDG_DATA_HOME")) return *dir;
  if (auto h = home()) return *h / ".local" / "share";
  return fail(kUnknownPath);
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs: lines like XDG_DOCUMENTS_DIR="$HOME/Documents".
std::optional<fs::path> XdgFolders::user_dir(const std::string& name) const {
  auto h = home();
  if (!h) return std::nullopt;
  fs::path config = absolute_env(env_, "XDG_CONFIG_HOME").value_or(*h / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_" + name + "_DIR=";
  std::optional<fs::path> found;
  while (std::getline(in, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    if (value.size() < 2 || value.front() != '"') continue;
    auto close = value.find('"', 1);
    if (close == std::string::npos) continue;
    value = value.substr(1, close - 1);
    if (value.rfind("$HOME", 0) == 0) {
      std::string rest = value.substr(5);
      if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      // "$HOME/" alone means the folder is switched off.
      found = rest.empty() ? std::optional<fs::path>() : std::optional<fs::path>(*h / rest);
    } else if (!value.empty() && value.front() == '/') {
      found = fs::path(value);
    }
  }
  return found;
}

Result<fs::path> XdgFolders::documents() const {
  if (auto dir = user_dir("DOCUMENTS")) return *dir;
  if (auto h = home()) return *h / "Documents";
  return fail(kUnknownPath);
}

std::optional<fs::path> XdgFolders::downloads() const {
  auto dir = user_dir("DOWNLOAD");
  std::error_code ec;
  if (dir && fs::is_directory(*dir, ec)) return dir;
  return std::nullopt;
}

fs::path XdgFolders::temp() const {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : dir;
}

FixedFolders::FixedFolders(fs::path root, bool with_downloads) : root_(std::move(root)), with_downloads_(with_downloads) {}

Result<fs::path> FixedFolders::roaming() const {
  if (unavailable) return fail(kUnknownPath);
  return root_ / "roaming";
}
Result<fs::path> FixedFolders::local() const {
  if (unavailable) return fail(kUnknownPath);
  return root_ / "local";
}
Result<fs::path> FixedFolders::documents() const {
  if (unavailable) return fail(kUnknownPath);
  return root_ / "Documents";
}
std::optional<fs::path> FixedFolders::downloads() const {
  if (unavailable || !with_downloads_) return std::nullopt;
  return root_ / "Downloads";
}
fs::path FixedFolders::temp() const { return root_ / "tmp"; }

}  // namespace orvane::platform
