// Carrying profiles between computers (the profile bundle) and saving the
// account's export that the page downloaded.
#include <sodium.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/json_files.hpp"
#include "core/text.hpp"
#include "platform/clock.hpp"
#include "platform/file_ops.hpp"
#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "profiles/internal.hpp"
#include "profiles/profiles.hpp"

namespace orvane {

namespace fs = std::filesystem;
using namespace profiles_internal;

namespace {

constexpr const char* kNotABundle = "That is not a Orvane profile file.";

std::string today(const App& app) { return platform::format_local(app.clock->now(), "%Y-%m-%d"); }

Json read_or_null(const fs::path& file) { return read_json(file).value_or(Json()); }

bool has_marker(const Json& bundle) {
  if (!bundle.is_object()) return false;
  auto marker = bundle.find("kestroProfile");
  if (marker == bundle.end() || !marker->is_number_integer()) return false;
  return marker->is_number_unsigned() ? marker->get<std::uint64_t>() == 1 : marker->get<std::int64_t>() == 1;
}

Json member_or_null(const Json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? Json() : *found;
}

// Asks the profile's PIN first, so an export never opens a profile that a PIN keeps.
Result<Reply> export_profile(App& app, const std::string& id, const std::optional<std::string>& pin) {
  std::lock_guard tries(pin_tries_lock());
  auto opened = [&] {
    std::lock_guard lock(registry_lock());
    return open_registry(app);
  }();
  if (!opened) return fail(opened.error());
  const fs::path& data_dir = opened->data_dir;
  const Profile* profile = find_profile(opened->registry, id);
  if (!profile) return fail("No such profile.");
  if (auto ok = check_profile_id(profile->id); !ok) return fail(ok.error());
  if (auto right = check_pin(app, data_dir, *profile, pin, "PIN needed."); !right) return fail(right.error());
  fs::path folder = profile_folder(data_dir, profile->id);
  Json bundle = {{"kestroProfile", 1},
                 {"name", profile->name},
                 {"exportedAt", local_timestamp(app)},
                 {"state", read_or_null(folder / "state.json")},
                 {"config", read_or_null(folder / "config.json")}};
  // The hash goes with the profile, with the id it was made for, so the PIN can be
  // checked on import and the new profile keeps it.
  if (!profile->pinHash.empty()) {
    bundle["pinHash"] = profile->pinHash;
    bundle["pinId"] = profile->id;
  }
  fs::path exports = data_dir / "exports";
  if (auto made = make_folders(exports); !made) return fail(made.error());
  fs::path file = exports / fmt::format("{}-{}.kqprofile.json", export_stem(profile->name), today(app));
  if (auto written = write_json_atomic(*app.files, file, bundle); !written) return fail(written.error());
  return Reply(file.string());
}

// Puts the registry back as it was before an import began.
void undo_import(const App& app, const fs::path& data_dir, const Registry& before, const std::string& id) {
  std::error_code ec;
  fs::remove_all(profile_folder(data_dir, id), ec);
  if (before.profiles.empty()) {
    (void)app.files->remove(data_dir / "profiles.json");
  } else {
    (void)write_registry(app, data_dir, before);
  }
}

Result<Reply> save_account_export(App& app, const std::string& text) {
  if (!parse_json_text(text)) return fail("The download from Orvane wasn't complete. Try again.");
  fs::path folder;
  std::error_code ec;
  if (auto downloads = app.folders->downloads(); downloads && fs::is_directory(*downloads, ec)) {
    folder = *downloads;
  } else {
    auto data_dir = ensure_app_data_dir(app);
    if (!data_dir) return fail(data_dir.error());
    folder = *data_dir / "exports";
  }
  if (auto made = make_folders(folder); !made) return fail(made.error());
  // Written whole and synced under a private name first, then given a name no
  // other file has, so an export is never replaced and never seen half-written.
  fs::path temp = folder / fmt::format(".orvane-account-{}-{:08x}.json.tmp", ::getpid(), randombytes_random());
  if (auto written = app.files->create_write_sync(temp, text, 0600); !written) {
    (void)app.files->remove(temp);
    return fail(written.error());
  }
  std::string stem = fmt::format("orvane-account-{}", today(app));
  for (int n = 1;; ++n) {
    fs::path file = folder / (n == 1 ? stem + ".json" : fmt::format("{} ({}).json", stem, n));
    auto moved = move_no_replace(temp, file);
    if (moved) {
      (void)app.files->sync_dir(folder);
      return Reply(file.string());
    }
    if (!exists_at(file) || n >= 10000) {
      (void)app.files->remove(temp);
      return fail(moved.error());
    }
  }
}

}  // namespace

// The PIN of a bundle that carries one, checked against the hash it was exported with;
// nothing for a bundle without one.
Result<std::optional<std::string>> bundle_pin(const Json& bundle, const std::optional<std::string>& pin) {
  auto hash = bundle.find("pinHash");
  if (hash == bundle.end() || !hash->is_string() || hash->get_ref<const std::string&>().empty())
    return std::optional<std::string>();
  auto for_id = bundle.find("pinId");
  if (!looks_like_pin_hash(hash->get_ref<const std::string&>()) || for_id == bundle.end() || !for_id->is_string())
    return fail("That profile file is damaged, so it can't be imported.");
  const std::string given = pin ? std::string(trim(*pin)) : std::string();
  if (given.empty()) return fail("PIN needed.");
  // The file travels with its hash, so counting tries here would guard nothing.
  if (verify_pin(for_id->get_ref<const std::string&>(), hash->get_ref<const std::string&>(), given) == PinMatch::wrong)
    return fail("Wrong PIN.");
  return std::optional<std::string>(given);
}

Result<std::string> import_profile(const App& app, const Json& bundle, const std::optional<std::string>& pin) {
  auto data_dir = ensure_app_data_dir(app);
  if (!data_dir) return fail(data_dir.error());
  if (!has_marker(bundle)) return fail(kNotABundle);
  auto kept_pin = bundle_pin(bundle, pin);
  if (!kept_pin) return fail(kept_pin.error());
  Json state = member_or_null(bundle, "state");
  Json config = member_or_null(bundle, "config");
  auto name_member = bundle.find("name");
  std::string name(trim(name_member != bundle.end() && name_member->is_string()
                            ? name_member->get_ref<const std::string&>()
                            : std::string("Imported")));
  auto before = load_registry(app, *data_dir);
  if (!before) return fail(before.error());
  auto taken = [&](const std::string& candidate) {
    for (const auto& p : before->profiles)
      if (same_profile_name(p.name, candidate)) return true;
    return false;
  };
  std::string chosen = name;
  for (int n = 2; taken(chosen); ++n) chosen = fmt::format("{} {}", name, n);
  auto id = add_profile(app, *data_dir, chosen, *kept_pin);
  if (!id) return fail(id.error());
  fs::path folder = profile_folder(*data_dir, *id);
  for (const auto& [file, value] : {std::pair{"state.json", &state}, std::pair{"config.json", &config}}) {
    if (value->is_null()) continue;
    if (auto written = save_json(app, folder / file, *value); !written) {
      undo_import(app, *data_dir, *before, *id);
      return fail(written.error());
    }
  }
  return *id;
}

void profiles_internal::add_transfer_commands(Dispatcher& dispatcher) {
  // Both may check a PIN, which takes a moment, so they run as tasks like the PIN commands.
  dispatcher.add("export_profile", Runs::task, {text_arg("id"), optional_text_arg("pin")},
                 [](App& app, const Args& a) { return export_profile(app, a.text(0), a.optional_text(1)); });
  dispatcher.add("import_profile", Runs::task, {json_arg("bundle"), optional_text_arg("pin")},
                 [](App& app, const Args& a) -> Result<Reply> {
                   std::lock_guard lock(registry_lock());
                   auto id = import_profile(app, a.json(0), a.optional_text(1));
                   if (!id) return fail(id.error());
                   return Reply(*id);
                 });
  dispatcher.add("save_account_export", Runs::main, {text_arg("text")},
                 [](App& app, const Args& a) { return save_account_export(app, a.text(0)); });
}

}  // namespace orvane
