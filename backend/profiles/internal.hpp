// Helpers shared by the profiles module's sources; not part of its interface.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "profiles/profiles.hpp"

namespace orvane::profiles_internal {

// True when anything (a file, a folder, a dangling link) has that name.
bool exists_at(const std::filesystem::path& path);

// The first profile with exactly that id, or null.
Profile* find_profile(Registry& registry, std::string_view id);

// Local time now as "%Y%m%d-%H%M%S", for names of set-aside and deleted folders.
std::string file_stamp(const App& app);

// Held around every load-change-write of profiles.json, since the PIN commands run
// as tasks beside the main thread's commands. Never held while a PIN is hashed.
std::recursive_mutex& registry_lock();

// One PIN try at a time, so tries sent together still wait their turn.
std::mutex& pin_tries_lock();

// The PIN hash kept in a profile's folder beside the list, so a rebuilt list keeps it;
// empty when the file is missing or holds no usable hash.
std::string read_pin_file(const std::filesystem::path& folder);

// Writes the PIN hash into the profile's folder, or removes the file for an empty hash.
Status write_pin_file(const App& app, const std::filesystem::path& folder, const std::string& pin_hash);

// True for text of either stored PIN hash form.
bool looks_like_pin_hash(std::string_view hash);

// Checks an offered PIN against a profile that has one, counting the try in its folder
// first (a try whose count cannot be written is refused unchecked) and refusing while
// a wait after wrong tries runs. `blank` is the sentence for an absent or blank PIN.
// A profile without a PIN passes whatever is offered.
Result<PinMatch> check_pin(const App& app, const std::filesystem::path& data_dir, const Profile& profile,
                           const std::optional<std::string>& pin, const char* blank);

}  // namespace orvane::profiles_internal

namespace orvane {
class Dispatcher;
}

namespace orvane::profiles_internal {

// The progress-file commands: load_state, save_state, state_path.
void add_progress_commands(Dispatcher& dispatcher);

// The export commands: export_profile, import_profile, save_account_export.
void add_transfer_commands(Dispatcher& dispatcher);

}  // namespace orvane::profiles_internal
