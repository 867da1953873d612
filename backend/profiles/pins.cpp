// PIN checks shared by every command that asks for a PIN (switch, set_pin, delete,
// export): the wrong-try count and its wait, and the copy of the PIN hash kept in
// the profile's folder.
#include <algorithm>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/json_files.hpp"
#include "core/text.hpp"
#include "platform/clock.hpp"
#include "platform/file_ops.hpp"
#include "profiles/internal.hpp"
#include "profiles/profiles.hpp"

namespace orvane::profiles_internal {

namespace fs = std::filesystem;

namespace {

// After kFreeTries wrong PINs in a row, each further try must wait a delay that
// doubles from 2 s to at most 5 minutes. The count and the end of the wait are
// kept in the profile's folder, so a restart does not clear them; a right PIN does.
constexpr const char* kTriesFile = "pin-tries.json";
constexpr const char* kPinFile = "pin.json";
constexpr int kFreeTries = 5;
constexpr std::int64_t kLongestWait = 300;

struct PinTries {
  std::int64_t wrong = 0;
  std::int64_t until = 0;  // seconds since the epoch
};

std::int64_t seconds_now(const App& app) {
  return std::chrono::duration_cast<std::chrono::seconds>(app.clock->now().time_since_epoch()).count();
}

PinTries read_tries(const fs::path& folder) {
  PinTries tries;
  auto value = read_json(folder / kTriesFile);
  if (!value || !value->is_object()) return tries;
  if (auto w = value->find("wrong"); w != value->end() && w->is_number_integer()) tries.wrong = w->get<std::int64_t>();
  if (auto u = value->find("until"); u != value->end() && u->is_number_integer()) tries.until = u->get<std::int64_t>();
  return tries;
}

Status save_tries(const App& app, const fs::path& folder, const PinTries& tries) {
  return save_json(app, folder / kTriesFile, Json{{"wrong", tries.wrong}, {"until", tries.until}});
}

std::int64_t wait_after(std::int64_t wrong) {
  if (wrong < kFreeTries) return 0;
  std::int64_t doublings = std::min<std::int64_t>(wrong - kFreeTries, 16);
  return std::min<std::int64_t>(std::int64_t{2} << doublings, kLongestWait);
}

std::string wait_sentence(std::int64_t seconds) {
  return fmt::format("Too many wrong PINs. Try again in {} {}.", seconds, seconds == 1 ? "second" : "seconds");
}

bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::mutex& pin_tries_lock() {
  static std::mutex lock;
  return lock;
}

bool looks_like_pin_hash(std::string_view hash) {
  return hash.starts_with("$argon2id$") || (hash.size() == 64 && is_lower_hex(hash));
}

std::string read_pin_file(const fs::path& folder) {
  auto value = read_json(folder / kPinFile);
  if (!value || !value->is_object()) return {};
  auto hash = value->find("pinHash");
  if (hash == value->end() || !hash->is_string() || !looks_like_pin_hash(hash->get_ref<const std::string&>())) return {};
  return hash->get<std::string>();
}

Status write_pin_file(const App& app, const fs::path& folder, const std::string& pin_hash) {
  if (pin_hash.empty()) return app.files->remove(folder / kPinFile);
  return save_json(app, folder / kPinFile, Json{{"pinHash", pin_hash}});
}

Result<PinMatch> check_pin(const App& app, const fs::path& data_dir, const Profile& profile,
                           const std::optional<std::string>& pin, const char* blank) {
  if (profile.pinHash.empty()) return PinMatch::right;
  const std::string given = pin ? std::string(trim(*pin)) : std::string();
  if (given.empty()) return fail(blank);
  const fs::path folder = profile_folder(data_dir, profile.id);
  PinTries tries = read_tries(folder);
  const std::int64_t now = seconds_now(app);
  if (tries.wrong >= kFreeTries && now < tries.until) {
    // A clock set back never makes the wait longer than the longest one.
    if (tries.until - now > kLongestWait) {
      tries.until = now + kLongestWait;
      (void)save_tries(app, folder, tries);
    }
    return fail(wait_sentence(tries.until - now));
  }
  // The try counts as wrong until the PIN proves right, so a try whose count cannot
  // be written is never checked: a full disk must not lift the wait.
  const PinTries counted{tries.wrong + 1, now + wait_after(tries.wrong + 1)};
  if (auto saved = save_tries(app, folder, counted); !saved)
    return fail(fmt::format("The PIN was not checked, since this try could not be recorded. {}", saved.error()));
  PinMatch match = verify_pin(profile.id, profile.pinHash, given);
  if (match == PinMatch::wrong) return fail("Wrong PIN.");
  (void)app.files->remove(folder / kTriesFile);
  return match;
}

}  // namespace orvane::profiles_internal
