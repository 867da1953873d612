#include "update/update.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/http.hpp"
#include "platform/file_ops.hpp"
#include "platform/process.hpp"
#include "update/build_settings.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProductName = "Orvane Study Planner";
// The staged package's name, before the version.
constexpr const char* kPackageStem = "orvane-study-planner";
constexpr const char* kNoFetch = "Could not fetch a valid release JSON from the remote";

// Bounds on the manifest and the package, so a stuck or endless answer cannot hold an update forever.
constexpr std::size_t kMaxManifest = 1u << 20;
constexpr std::size_t kMaxPackage = 512u << 20;

std::string user_agent(const UpdaterConfig& config) { return "orvane-updater/" + config.current_version; }

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Checks an RFC 3339 date and time ("2026-01-05T09:30:00Z", "2026-01-05t09:30:00.5+01:00").
Status check_rfc3339(std::string_view text) {
  auto digits = [&](std::size_t at, std::size_t count) { return at + count <= text.size() && all_digits(text.substr(at, count)); };
  auto value = [&](std::size_t at, std::size_t count) { return std::stoi(std::string(text.substr(at, count))); };
  if (!(digits(0, 4) && text.size() > 4 && text[4] == '-' && digits(5, 2) && text.size() > 7 && text[7] == '-' &&
        digits(8, 2)))
    return fail("expected a date as YYYY-MM-DD");
  if (text.size() < 11 || (text[10] != 'T' && text[10] != 't' && text[10] != ' '))
    return fail("expected a time after the date");
  if (!(digits(11, 2) && text.size() > 13 && text[13] == ':' && digits(14, 2) && text.size() > 16 && text[16] == ':' &&
        digits(17, 2)))
    return fail("expected a time as HH:MM:SS");
  int year = value(0, 4), month = value(5, 2), day = value(8, 2);
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap) ||
      value(11, 2) > 23 || value(14, 2) > 59 || value(17, 2) > 60)
    return fail("input is out of range");
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    std::size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start) return fail("expected digits after the decimal point");
  }
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    if (!(digits(at + 1, 2) && at + 3 < text.size() && text[at + 3] == ':' && digits(at + 4, 2)))
      return fail("expected an offset as +HH:MM");
    if (value(at + 1, 2) > 23 || value(at + 4, 2) > 59) return fail("input is out of range");
    at += 6;
  } else {
    return fail("expected a time zone (Z or an offset)");
  }
  if (at != text.size()) return fail("trailing input");
  return {};
}

// An absolute URL: a scheme, "://" and something after it.
bool is_absolute_url(const std::string& text) {
  auto colon = text.find("://");
  if (colon == std::string::npos || colon == 0 || colon + 3 >= text.size()) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = text[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return text.find_first_of(" \t\r\n") == std::string::npos;
}

Result<std::string> text_member(const Json& object, const char* key) {
  const auto& value = object.at(key);
  if (!value.is_string()) return fail(fmt::format("invalid type for `{}`, expected a string", key));
  return value.get<std::string>();
}

struct Entry {
  std::string url;
  std::string signature;
};

// Reads `url` and `signature` from an entry; `missing` gives the text for a key that is absent.
Result<Entry> read_entry(const Json& object, const std::function<std::string(const char*)>& missing) {
  Entry entry;
  for (auto [key, into] : {std::pair{"url", &entry.url}, std::pair{"signature", &entry.signature}}) {
    if (!object.contains(key)) return fail(missing(key));
    auto text = text_member(object, key);
    if (!text) return fail(text.error());
    *into = std::move(*text);
  }
  if (!is_absolute_url(entry.url)) return fail("invalid value for `url`: expected an absolute URL");
  return entry;
}

struct Manifest {
  Version version;
  std::string notes;
  std::optional<Json> platforms;
  std::optional<Entry> top_level;
};

Result<Manifest> read_manifest(const std::string& body) {
  Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded()) return fail("the release JSON is not valid JSON");
  if (!json.is_object()) return fail("invalid type: expected a release JSON object");
  Manifest manifest;
  if (!json.contains("version")) return fail("missing field `version`");
  auto version_text = text_member(json, "version");
  if (!version_text) return fail(version_text.error());
  auto version = parse_version(*version_text);
  if (!version) return fail("invalid value for `version`: " + version.error());
  manifest.version = *version;
  if (json.contains("notes") && !json.at("notes").is_null()) {
    auto notes = text_member(json, "notes");
    if (!notes) return fail(notes.error());
    manifest.notes = *notes;
  }
  if (json.contains("pub_date") && !json.at("pub_date").is_null()) {
    auto date = text_member(json, "pub_date");
    if (!date) return fail(date.error());
    if (auto valid = check_rfc3339(*date); !valid) return fail("invalid value for `pub_date`: " + valid.error());
  }
  if (json.contains("platforms")) {
    const auto& platforms = json.at("platforms");
    if (!platforms.is_object()) return fail("invalid type for `platforms`, expected an object");
    for (const auto& [key, entry] : platforms.items()) {
      if (!entry.is_object()) return fail(fmt::format("invalid type for platform `{}`, expected an object", key));
      auto read = read_entry(entry, [](const char* field) { return fmt::format("missing field `{}`", field); });
      if (!read) return fail(read.error());
    }
    manifest.platforms = platforms;
  } else {
    auto entry = read_entry(json, [](const char* field) {
      return fmt::format("the `{}` field was not set on the updater response", field);
    });
    if (!entry) return fail(entry.error());
    manifest.top_level = *entry;
  }
  return manifest;
}

Status check_config(const UpdaterConfig& config) {
  if (config.endpoints.empty() || config.public_key.empty())
    return fail(fmt::format("This copy of {} was built without update settings, so it cannot update itself.",
                            kProductName));
  for (const auto& endpoint : config.endpoints)
    if (endpoint.rfind("https://", 0) != 0)
      return fail("The configured updater endpoint must use a secure protocol like `https`.");
  if (!parse_version(config.current_version)) return fail("The running version is not a semantic version.");
  return {};
}

// The endpoints' manifest, or none for a 204 answer.
Result<std::optional<Manifest>> fetch_manifest(HttpClient& http, const UpdaterConfig& config) {
  std::optional<std::string> last_error;
  for (const auto& endpoint : config.endpoints) {
    HttpRequest request;
    request.url = endpoint;
    request.headers = {{"Accept", "application/json"}, {"User-Agent", user_agent(config)}};
    request.connect_timeout = std::chrono::seconds(15);
    request.stall_timeout = std::chrono::seconds(30);
    request.total_timeout = std::chrono::seconds(60);
    request.max_body = kMaxManifest;
    auto response = http.send(request);
    if (!response) {
      last_error = response.error().message;
      continue;
    }
    if (response->status == 204) return std::optional<Manifest>();
    if (response->status < 200 || response->status > 299) continue;
    auto manifest = read_manifest(response->body);
    if (!manifest) {
      // A broken manifest at one endpoint should not hide a good one at the next.
      last_error = manifest.error();
      continue;
    }
    return std::optional<Manifest>(std::move(*manifest));
  }
  return fail(last_error.value_or(kNoFetch));
}

Result<std::string> read_package(HttpClient& http, const UpdaterConfig& config, const Update& update) {
  HttpRequest request;
  request.url = update.url;
  request.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent(config)}};
  request.connect_timeout = std::chrono::seconds(15);
  request.stall_timeout = std::chrono::seconds(60);
  request.max_body = kMaxPackage;
  std::string bytes;
  auto response = http.download(
      request,
      [&](std::string_view chunk) {
        bytes.append(chunk);
        return true;
      },
      [](std::uint64_t, std::optional<std::uint64_t>) {});
  if (!response) return fail(response.error().message);
  if (response->status < 200 || response->status > 299)
    return fail("Download request failed with status: " + http_status_text(response->status));
  return bytes;
}

// Folders where the system's package manager puts programs for everyone.
bool system_wide(const fs::path& program) {
  std::string text = program.lexically_normal().string();
  for (const char* prefix : {"/usr/", "/opt/", "/bin/", "/sbin/", "/lib/", "/lib64/"})
    if (text.rfind(prefix, 0) == 0) return true;
  return false;
}

// The program file to replace, or why this copy cannot replace itself.
Result<fs::path> replaceable_program(const UpdaterConfig& config, const Update& update) {
  fs::path program = config.program;
  if (program.empty()) {
    auto exe = platform::current_exe();
    if (!exe) return fail(exe.error());
    program = *exe;
  }
  fs::path folder = program.parent_path();
  if (system_wide(program) || ::access(folder.c_str(), W_OK) != 0)
    return fail(fmt::format("{} is installed for everyone on this computer ({}), so it cannot replace itself. "
                            "Install version {} the way this copy was installed.",
                            kProductName, folder.string(), update.version));
  return program;
}

Status put_in_place(const App& app, const UpdaterConfig& config, const Update& update, const fs::path& program,
                    std::string_view package) {
  if (package.substr(0, 4) != "\x7f" "ELF") return fail("invalid updater binary format");
  fs::path folder = program.parent_path();

  // The checked package waits in a folder only this user can reach, beside the program so that
  // one rename swaps the whole file at once.
  std::string pattern = (folder / ".orvane-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail("failed to create temporary directory");
  fs::path staging = pattern;
  fs::path staged = staging / fmt::format("{}-{}", kPackageStem, update.version);
  auto placed = app.files->create_write_sync(staged, package, 0755);
  if (placed) placed = app.files->rename(staged, program);
  if (placed) placed = app.files->sync_dir(folder);
  std::error_code ec;
  fs::remove_all(staging, ec);
  if (!placed) return fail(placed.error());

  std::vector<std::string> argv{program.string()};
  auto arguments = config.arguments ? *config.arguments : platform::current_arguments();
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  if (auto started = app.processes->spawn_detached(argv); !started) return fail(started.error());
  config.exit_program();
  return {};
}

}  // namespace

UpdaterConfig build_updater_config() {
  UpdaterConfig config;
  std::string_view endpoints = update_build::kEndpoints;
  while (!endpoints.empty()) {
    auto end = endpoints.find('\n');
    auto endpoint = endpoints.substr(0, end);
    if (!endpoint.empty()) config.endpoints.emplace_back(endpoint);
    if (end == std::string_view::npos) break;
    endpoints.remove_prefix(end + 1);
  }
  config.public_key = update_build::kPublicKey;
  config.current_version = update_build::kVersion;
  config.installer_kind = update_build::kInstallerKind;
  config.exit_program = [] {
    // Every file of the program is already written and synced, so nothing is left to flush but output.
    std::fflush(nullptr);
    std::_Exit(0);
  };
  return config;
}

std::vector<std::string> platform_keys(const std::string& installer_kind) {
  std::vector<std::string> keys;
  if (!installer_kind.empty()) keys.push_back("linux-x86_64-" + installer_kind);
  keys.push_back("linux-x86_64");
  return keys;
}

Result<std::optional<Update>> check_update(HttpClient& http, const UpdaterConfig& config) {
  if (auto valid = check_config(config); !valid) return fail(valid.error());
  auto manifest = fetch_manifest(http, config);
  if (!manifest) return fail(manifest.error());
  if (!*manifest) return std::optional<Update>();
  const Manifest& found = **manifest;
  if (compare_versions(found.version, *parse_version(config.current_version)) <= 0) return std::optional<Update>();

  Entry entry;
  if (found.platforms) {
    auto keys = platform_keys(config.installer_kind);
    auto key = std::find_if(keys.begin(), keys.end(), [&](const std::string& k) { return found.platforms->contains(k); });
    if (key == keys.end()) {
      std::string names;
      for (const auto& k : keys) names += (names.empty() ? "" : ", ") + ("`" + k + "`");
      return fail(fmt::format("None of the fallback platforms [{}] were found in the response `platforms` object",
                              names));
    }
    const auto& object = found.platforms->at(*key);
    entry = Entry{object.at("url").get<std::string>(), object.at("signature").get<std::string>()};
  } else {
    entry = *found.top_level;
  }
  return std::optional<Update>(
      Update{to_string(found.version), config.current_version, found.notes, entry.url, entry.signature});
}

Status install_update(const App& app, const UpdaterConfig& config) {
  if (!app.http) return fail("The network is not available to the program.");
  auto update = check_update(*app.http, config);
  if (!update) return fail(update.error());
  if (!*update) return fail("No update is available");
  // Known before the download, so a copy that can never replace itself does not fetch the package again and again.
  auto program = replaceable_program(config, **update);
  if (!program) return fail(program.error());
  auto package = read_package(*app.http, config, **update);
  if (!package) return fail(package.error());
  if (auto verified = verify_minisign(*package, (*update)->signature, config.public_key); !verified)
    return fail(verified.error());
  return put_in_place(app, config, **update, *program, *package);
}

void register_update_commands(Dispatcher& dispatcher, UpdaterConfig config) {
  auto shared = std::make_shared<const UpdaterConfig>(std::move(config));
  dispatcher.add("check_update", Runs::task, {}, [shared](App& app, const Args&) -> Result<Reply> {
    if (!app.http) return fail("The network is not available to the program.");
    auto update = check_update(*app.http, *shared);
    if (!update) return fail(update.error());
    if (!*update) return Reply();
    Reply info = Reply::object();
    info["version"] = (*update)->version;
    info["current"] = (*update)->current;
    info["notes"] = (*update)->notes;
    return info;
  });
  dispatcher.add("install_update", Runs::task, {}, [shared](App& app, const Args&) -> Result<Reply> {
    auto installed = install_update(app, *shared);
    if (!installed) return fail(installed.error());
    // Reached only when ending the program returned, which happens in tests alone.
    return Reply();
  });
}

}  // namespace orvane
