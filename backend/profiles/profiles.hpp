// Profiles: the students who share this computer. The registry (profiles.json)
// with the current profile, each profile's id, folder and optional PIN, the
// profile commands, the progress file (state.json), and profile and account
// exports. Nothing is kept in memory: every operation reads profiles.json
// afresh. profile_dir is the one way to the current profile's files.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "base/result.hpp"

namespace orvane {

struct App;
class Dispatcher;

struct Profile {
  std::string id;
  std::string name;
  std::string pinHash;  // empty when the profile has no PIN
  std::string createdAt;
  std::string lastUsed;
};

struct Registry {
  std::string current;  // empty when there is no profile
  std::vector<Profile> profiles;
  // Set when the list was rebuilt from the profile folders: where the damaged copy
  // was put. Kept in the file until the page has been told.
  std::string rebuiltFrom;
};

// The registry as the page sees it: hasPin in place of the PIN hash.
struct ProfileSummary {
  std::string id;
  std::string name;
  bool hasPin = false;
  std::string createdAt;
  std::string lastUsed;
};

struct ProfileList {
  std::string current;
  std::vector<ProfileSummary> profiles;
  std::string notice;  // the one sentence about a rebuilt list; empty when there is none
};

inline constexpr std::size_t kMaxProfileNameBytes = 40;
inline constexpr std::size_t kMaxProfileIdLength = 24;
inline constexpr const char* kNoProfileSentence = "Create your account first.";

// The local date and time now as "%Y-%m-%dT%H:%M:%S".
std::string local_timestamp(const App& app);

// The current profile's folder, created when missing; "Create your account first." without one.
Result<std::filesystem::path> profile_dir(const App& app);

// profiles/<id> inside the data folder; touches no file. Check the id first (check_profile_id).
std::filesystem::path profile_folder(const std::filesystem::path& data_dir, const std::string& id);

// True for an id that can name a folder inside profiles/: non-empty, only a-z, 0-9 and "-".
bool is_usable_profile_id(std::string_view id);

// Fails with a sentence for an id that could reach outside profiles/.
Status check_profile_id(std::string_view id);

// Reads the registry from profiles.json's value; any wrong type or missing key fails.
Result<Registry> read_registry(const Json& value);

// The registry's file form, all five keys of every profile written.
Json registry_json(const Registry& registry);

// The data folder and the registry read afresh, as every profile operation begins.
struct OpenRegistry {
  std::filesystem::path data_dir;
  Registry registry;
};
Result<OpenRegistry> open_registry(const App& app);

// Loads profiles.json. A damaged one (present, but not a readable list) is set aside
// and the list rebuilt from every profile folder, each keeping the PIN hash its folder
// holds; without a usable list, moves the older single-user layout into "me".
Result<Registry> load_registry(const App& app, const std::filesystem::path& data_dir);

// Writes profiles.json, first setting an unusable one aside.
Status write_registry(const App& app, const std::filesystem::path& data_dir, const Registry& registry);

// Creates the file's folder, then writes the value as write_json_atomic does.
Status save_json(const App& app, const std::filesystem::path& file, const Json& value);

// The sentence that tells the student the list was rebuilt and where the damaged copy went.
std::string rebuilt_notice(const std::string& set_aside_copy);

// The registry loaded and shown without PIN hashes.
Result<ProfileList> profile_list(const App& app, const std::filesystem::path& data_dir);
Reply profile_list_reply(const ProfileList& list);

// Equal names: the same length in bytes and equal with ASCII letters compared without case.
bool same_profile_name(std::string_view a, std::string_view b);

// The base id of a trimmed name: lower-cased, non-alphanumerics to "-", trimmed of "-", cut to 24.
std::string base_profile_id(std::string_view name);

// Creates a profile (optionally with a PIN, whose hash its folder keeps too), makes it
// current and returns its id. A failure leaves no folder behind.
Result<std::string> add_profile(const App& app, const std::filesystem::path& data_dir, std::string_view name,
                                const std::optional<std::string>& pin);

// "A PIN is 4 to 8 digits." unless the (trimmed) PIN is 4 to 8 ASCII digits.
Status check_pin_format(std::string_view pin);

// A new PIN hash (argon2id, bound to the profile's id) of the trimmed PIN.
Result<std::string> hash_pin(std::string_view id, std::string_view pin);

// The older stored form: SHA-256 of a fixed tag, the id, ":" and the trimmed PIN, as 64 hex digits.
std::string sha256_pin_hash(std::string_view id, std::string_view pin);

enum class PinMatch { wrong, right, right_old_form };

// Compares an offered PIN (trimmed here) with a stored hash of either form, in constant time.
PinMatch verify_pin(std::string_view id, std::string_view stored, std::string_view offered);

// A profile export's file-name stem: ASCII letters and digits kept, every other character "-".
std::string export_stem(std::string_view name);

// At start: removes the temporary files that cut-short writes left, older than an
// hour, from the data folder and every profile folder. Creates nothing.
void sweep_temporary_files(const App& app);

// Creates a folder and its missing parents; the error is the system's text.
Status make_folders(const std::filesystem::path& dir);

// Makes a new profile from a profile bundle, its progress and configuration stored
// as they came (the loaders deal with values they cannot use); undone when a later write fails.
// A bundle of a profile with a PIN needs that PIN, and the new profile keeps it.
Result<std::string> import_profile(const App& app, const Json& bundle, const std::optional<std::string>& pin);

// Registers the profile, progress-file and export commands.
void register_profiles_commands(Dispatcher& dispatcher);

}  // namespace orvane
