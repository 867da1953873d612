// The app-data folder and the program's JSON files: finding and creating the
// data folder, reading a JSON file where any trouble reads as "no file",
// writing one atomically, and the one parser of "%Y-%m-%d" dates.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/json.hpp"
#include "base/result.hpp"

namespace orvane {

struct App;
namespace platform {
class FileOps;
}

// A calendar date of the Gregorian calendar.
struct Ymd {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  friend bool operator==(const Ymd&, const Ymd&) = default;
};

// The deepest nesting of arrays and objects that read_json accepts.
inline constexpr int kMaxJsonDepth = 256;

// The roaming data folder (known folder + identifier), created with its parents (0700).
Result<std::filesystem::path> ensure_app_data_dir(const App& app);

// Creates a folder and its missing parents, each new one private to the user (0700).
Status create_private_dirs(const std::filesystem::path& dir);

// Parses exactly one JSON value; a byte-order mark, trailing text or too deep a nesting gives absent.
// A \u escape naming half of a surrogate pair on its own reads as U+FFFD.
std::optional<Json> parse_json_text(std::string_view text);

// Reads a whole file's bytes; the error is the system's text.
Result<std::string> read_file(const std::filesystem::path& path);

// Reads a JSON file; every failure (missing, unreadable, not JSON) reads as absent.
std::optional<Json> read_json(const std::filesystem::path& path);

// The two-space pretty text that write_json_atomic writes, keys in ascending byte order.
std::string pretty_json(const Json& value);

// Replaces `target` with `value` through a private temporary file ending in "json.tmp":
// written, synced, renamed over the target, then the folder synced. Files are 0600.
Status write_json_atomic(const std::filesystem::path& target, const Json& value);
Status write_json_atomic(platform::FileOps& files, const std::filesystem::path& target, const Json& value);

// Writes bytes atomically by the same steps as write_json_atomic.
Status write_file_atomic(platform::FileOps& files, const std::filesystem::path& target, std::string_view bytes);

// True for a name write_file_atomic gives its temporary files: the target's name,
// ".", pid "-" counter "-" eight hex digits, then ".json.tmp".
bool is_atomic_temporary_name(std::string_view name);

// Removes from `dir` (not below it) the regular files with such a name last changed
// more than `age` before `now`: what writes cut short by a crash left behind.
void remove_stale_temporaries(const std::filesystem::path& dir, std::chrono::system_clock::time_point now,
                              std::chrono::seconds age);

// Parses "%Y-%m-%d" text into a real Gregorian date.
std::optional<Ymd> parse_ymd(std::string_view text);

// Moves a file or folder to a name that must not exist yet; never replaces anything.
Status move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file the program cannot use out of the way, beside it, under a name
// no loader reads ("<stem>.unusable-<stamp><ext>", then -2, -3, ...); the new path,
// or an empty one when nothing was there.
Result<std::filesystem::path> move_file_aside(const App& app, const std::filesystem::path& file);

// move_file_aside without the path; a missing file is no failure.
Status set_aside_file(const App& app, const std::filesystem::path& file);

}  // namespace orvane
