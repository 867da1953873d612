// The profile commands: list, create, switch, rename, set a PIN, delete.
#include <algorithm>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/json_files.hpp"
#include "core/text.hpp"
#include "platform/clock.hpp"
#include "platform/file_ops.hpp"
#include "profiles/internal.hpp"
#include "profiles/profiles.hpp"

namespace orvane {

namespace fs = std::filesystem;
using namespace profiles_internal;

namespace {

constexpr const char* kNoSuchProfile = "No such profile.";
constexpr const char* kWrongPin = "Wrong PIN.";

// The profile with that id, refused when its id could not name a folder of its own.
Result<Profile*> find_usable(Registry& registry, std::string_view id) {
  Profile* profile = find_profile(registry, id);
  if (!profile) return fail(kNoSuchProfile);
  if (auto ok = check_profile_id(profile->id); !ok) return fail(ok.error());
  return profile;
}

// Loads the registry under the registry lock and changes it with `change`, then writes it.
Status change_registry(const App& app, const std::function<Status(OpenRegistry&)>& change) {
  std::lock_guard lock(registry_lock());
  auto loaded = open_registry(app);
  if (!loaded) return fail(loaded.error());
  if (auto changed = change(*loaded); !changed) return changed;
  return write_registry(app, loaded->data_dir, loaded->registry);
}

Result<OpenRegistry> open_registry_locked(const App& app) {
  std::lock_guard lock(registry_lock());
  return open_registry(app);
}

Reply null_reply() { return Reply(); }

Result<Reply> list_profiles(App& app) {
  auto data_dir = ensure_app_data_dir(app);
  if (!data_dir) return fail(data_dir.error());
  auto list = profile_list(app, *data_dir);
  if (!list) return fail(list.error());
  // The page is told about a rebuilt list once: the mark goes once it has been said.
  if (!list->notice.empty()) {
    if (auto registry = load_registry(app, *data_dir)) {
      registry->rebuiltFrom.clear();
      (void)write_registry(app, *data_dir, *registry);
    }
  }
  return profile_list_reply(*list);
}

Result<Reply> create_profile(App& app, const std::string& name, const std::optional<std::string>& pin) {
  auto data_dir = ensure_app_data_dir(app);
  if (!data_dir) return fail(data_dir.error());
  auto id = add_profile(app, *data_dir, name, pin);
  if (!id) return fail(id.error());
  return Reply(*id);
}

// The PIN commands run as tasks: a PIN is verified off the main thread, one try
// at a time, and the registry is read again for the change itself.
Result<Reply> switch_profile(App& app, const std::string& id, const std::optional<std::string>& pin) {
  std::lock_guard tries(pin_tries_lock());
  auto loaded = open_registry_locked(app);
  if (!loaded) return fail(loaded.error());
  auto profile = find_usable(loaded->registry, id);
  if (!profile) return fail(profile.error());
  const Profile p = **profile;
  auto match = check_pin(app, loaded->data_dir, p, pin, "PIN needed.");
  if (!match) return fail(match.error());
  std::string pin_hash = p.pinHash;
  // The older hash form is replaced while the right PIN is at hand.
  if (*match == PinMatch::right_old_form)
    if (auto hashed = hash_pin(p.id, std::string(trim(*pin)))) pin_hash = *hashed;
  auto written = change_registry(app, [&](OpenRegistry& now) -> Status {
    auto again = find_usable(now.registry, id);
    if (!again) return fail(again.error());
    if ((*again)->pinHash == p.pinHash) (*again)->pinHash = pin_hash;
    (*again)->lastUsed = local_timestamp(app);
    now.registry.current = id;
    return {};
  });
  if (!written) return fail(written.error());
  // A profile made before its folder kept a copy of the hash gets one now.
  const fs::path folder = profile_folder(loaded->data_dir, id);
  if (!pin_hash.empty() && read_pin_file(folder) != pin_hash) (void)write_pin_file(app, folder, pin_hash);
  return null_reply();
}

Result<Reply> rename_profile(App& app, const std::string& id, const std::string& name) {
  std::string trimmed(trim(name));
  if (trimmed.empty()) return fail("Give the profile a name.");
  auto loaded = open_registry(app);
  if (!loaded) return fail(loaded.error());
  for (const auto& other : loaded->registry.profiles)
    if (other.id != id && same_profile_name(other.name, trimmed))
      return fail(fmt::format("There is already a profile called {}.", trimmed));
  auto profile = find_usable(loaded->registry, id);
  if (!profile) return fail(profile.error());
  (*profile)->name = trimmed;
  if (auto written = write_registry(app, loaded->data_dir, loaded->registry); !written) return fail(written.error());
  return null_reply();
}

Result<Reply> set_pin(App& app, const std::string& id, const std::optional<std::string>& old_pin,
                      const std::optional<std::string>& new_pin) {
  std::lock_guard tries(pin_tries_lock());
  auto loaded = open_registry_locked(app);
  if (!loaded) return fail(loaded.error());
  auto profile = find_usable(loaded->registry, id);
  if (!profile) return fail(profile.error());
  if (auto right = check_pin(app, loaded->data_dir, **profile, old_pin, kWrongPin); !right) return fail(right.error());
  std::string given = new_pin ? std::string(trim(*new_pin)) : std::string();
  std::string pin_hash;
  if (!given.empty()) {
    if (auto format = check_pin_format(given); !format) return fail(format.error());
    auto hashed = hash_pin(id, given);
    if (!hashed) return fail(hashed.error());
    pin_hash = *hashed;
  }
  // The folder's copy changes first: a list rebuilt from the folders must never
  // bring back a PIN that was removed, nor lose one that was set.
  const fs::path folder = profile_folder(loaded->data_dir, id);
  const std::string kept = read_pin_file(folder);
  if (auto copied = write_pin_file(app, folder, pin_hash); !copied) return fail(copied.error());
  auto written = change_registry(app, [&](OpenRegistry& now) -> Status {
    auto again = find_usable(now.registry, id);
    if (!again) return fail(again.error());
    (*again)->pinHash = pin_hash;
    return {};
  });
  if (!written) {
    (void)write_pin_file(app, folder, kept);
    return fail(written.error());
  }
  return null_reply();
}

// Moves a deleted profile's folder aside under a name nothing else has.
Result<fs::path> move_aside(const App& app, const fs::path& folder, const std::string& id) {
  std::string base = fmt::format("_deleted-{}-{}", id, file_stamp(app));
  for (int n = 1;; ++n) {
    fs::path target = folder.parent_path() / (n == 1 ? base : fmt::format("{}-{}", base, n));
    auto moved = move_no_replace(folder, target);
    if (moved) return target;
    if (!exists_at(target) || n >= 1000) return fail(moved.error());
  }
}

Result<Reply> delete_profile(App& app, const std::string& id, const std::optional<std::string>& pin) {
  std::lock_guard tries(pin_tries_lock());
  auto loaded = open_registry_locked(app);
  if (!loaded) return fail(loaded.error());
  if (loaded->registry.profiles.size() < 2) return fail("You cannot delete the only profile.");
  auto profile = find_usable(loaded->registry, id);
  if (!profile) return fail(profile.error());
  if (auto right = check_pin(app, loaded->data_dir, **profile, pin, kWrongPin); !right) return fail(right.error());
  // The entry goes first: a crash before the folder moves leaves a folder that no
  // entry names, which loses nothing and is never taken over by a new profile.
  auto written = change_registry(app, [&](OpenRegistry& now) -> Status {
    Registry& registry = now.registry;
    if (registry.profiles.size() < 2) return fail("You cannot delete the only profile.");
    if (!find_profile(registry, id)) return fail(kNoSuchProfile);
    std::erase_if(registry.profiles, [&](const Profile& p) { return p.id == id; });
    if (registry.current == id) registry.current = registry.profiles.front().id;
    return {};
  });
  if (!written) return fail(written.error());
  fs::path folder = profile_folder(loaded->data_dir, id);
  // Moving the folder aside only frees the id; a folder that cannot move stays, whole.
  if (exists_at(folder)) (void)move_aside(app, folder, id);
  return null_reply();
}

}  // namespace

void register_profiles_commands(Dispatcher& dispatcher) {
  dispatcher.add("list_profiles", Runs::main, {}, [](App& app, const Args&) {
    std::lock_guard lock(registry_lock());
    return list_profiles(app);
  });
  dispatcher.add("create_profile", Runs::main, {text_arg("name"), optional_text_arg("pin")}, [](App& app, const Args& a) {
    std::lock_guard lock(registry_lock());
    return create_profile(app, a.text(0), a.optional_text(1));
  });
  dispatcher.add("switch_profile", Runs::task, {text_arg("id"), optional_text_arg("pin")},
                 [](App& app, const Args& a) { return switch_profile(app, a.text(0), a.optional_text(1)); });
  dispatcher.add("rename_profile", Runs::main, {text_arg("id"), text_arg("name")}, [](App& app, const Args& a) {
    std::lock_guard lock(registry_lock());
    return rename_profile(app, a.text(0), a.text(1));
  });
  dispatcher.add("set_pin", Runs::task, {text_arg("id"), optional_text_arg("old"), optional_text_arg("new")},
                 [](App& app, const Args& a) { return set_pin(app, a.text(0), a.optional_text(1), a.optional_text(2)); });
  dispatcher.add("delete_profile", Runs::task, {text_arg("id"), optional_text_arg("pin")},
                 [](App& app, const Args& a) { return delete_profile(app, a.text(0), a.optional_text(1)); });
  add_progress_commands(dispatcher);
  add_transfer_commands(dispatcher);
}

}  // namespace orvane
