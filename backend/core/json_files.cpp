#include "core/json_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "core/app.hpp"
#include "platform/clock.hpp"
#include "platform/file_ops.hpp"
#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"

namespace orvane {

namespace fs = std::filesystem;

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the four hex digits at `at`, or -1 when they are not four hex digits.
long unit_at(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long unit = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    int d = hex_digit(text[at + k]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

// What one walk over JSON text finds: whether it nests deeper than the cap (the walk stops
// there), and where a \u escape names half of a surrogate pair on its own.
struct TextWalk {
  bool too_deep = false;
  std::vector<std::size_t> lone_halves;  // offsets of the backslash of each lone half
};

TextWalk walk_json_text(std::string_view text, int cap) {
  TextWalk walk;
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
      } else if (c == '\\') {
        if (i + 1 < text.size() && text[i + 1] == 'u') {
          long unit = unit_at(text, i + 2);
          if (unit >= 0xD800 && unit <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
            long low = unit_at(text, i + 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              i += 11;
              continue;
            }
          }
          if (unit >= 0xD800 && unit <= 0xDFFF) walk.lone_halves.push_back(i);
          if (unit >= 0) {
            i += 5;
            continue;
          }
        }
        ++i;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > cap) {
        walk.too_deep = true;
        return walk;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return walk;
}

// A name no other writer of the same target can pick: pid, a counter and random bits.
std::string unique_suffix() {
  static std::atomic<unsigned> counter{0};
  return fmt::format("{}-{}-{:08x}", ::getpid(), counter.fetch_add(1), randombytes_random());
}

}  // namespace

Status create_private_dirs(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    auto parent = create_private_dirs(dir.parent_path());
    if (!parent) return parent;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(platform::last_os_error_text());
  if (!fs::is_directory(dir, ec)) return fail(platform::os_error_text(ENOTDIR));
  return {};
}

Result<fs::path> ensure_app_data_dir(const App& app) {
  auto roaming = app.folders->roaming();
  if (!roaming) return fail(roaming.error());
  fs::path dir = *roaming / app.identifier;
  auto made = create_private_dirs(dir);
  if (!made) return fail(made.error());
  return dir;
}

std::optional<Json> parse_json_text(std::string_view text) {
  // A byte-order mark is not JSON text, though the library would skip it.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    return std::nullopt;
  const TextWalk walk = walk_json_text(text, kMaxJsonDepth);
  if (walk.too_deep) return std::nullopt;
  // A text cut inside a character pair (JSON.stringify writes the half left as "\\ud83d") reads
  // as U+FFFD there, so one such text never costs the whole document.
  std::string mended;
  if (!walk.lone_halves.empty()) {
    mended.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at : walk.lone_halves) {
      mended.append(text.substr(from, at - from)).append("\\uFFFD");
      from = at + 6;
    }
    mended.append(text.substr(from));
    text = mended;
  }
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

Result<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(platform::last_os_error_text());
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(platform::os_error_text(err));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::optional<Json> read_json(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  return parse_json_text(*bytes);
}

std::string pretty_json(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

Status write_file_atomic(platform::FileOps& files, const fs::path& target, std::string_view bytes) {
  fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The target's name, a unique part, then "json.tmp", in the target's folder.
  fs::path temp = dir / (target.filename().string() + "." + unique_suffix() + ".json.tmp");
  if (auto written = files.create_write_sync(temp, bytes, 0600); !written) {
    files.remove(temp);
    return written;
  }
  if (auto renamed = files.rename(temp, target); !renamed) {
    files.remove(temp);
    return renamed;
  }
  // The rename is only durable once the folder's entry is on disk.
  return files.sync_dir(dir);
}

Status write_json_atomic(platform::FileOps& files, const fs::path& target, const Json& value) {
  return write_file_atomic(files, target, pretty_json(value));
}

Status write_json_atomic(const fs::path& target, const Json& value) {
  return write_json_atomic(platform::real_files(), target, value);
}

bool is_atomic_temporary_name(std::string_view name) {
  constexpr std::string_view kEnd = ".json.tmp";
  if (!name.ends_with(kEnd)) return false;
  name.remove_suffix(kEnd.size());
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view unique = name.substr(dot + 1);
  auto digits = [&](bool hex) {
    std::size_t n = 0;
    while (n < unique.size() && (std::isdigit(static_cast<unsigned char>(unique[n])) ||
                                 (hex && unique[n] >= 'a' && unique[n] <= 'f')))
      ++n;
    std::string_view run = unique.substr(0, n);
    unique.remove_prefix(n);
    return run.size();
  };
  auto dash = [&] {
    if (unique.empty() || unique.front() != '-') return false;
    unique.remove_prefix(1);
    return true;
  };
  return digits(false) > 0 && dash() && digits(false) > 0 && dash() && digits(true) == 8 && unique.empty();
}

void remove_stale_temporaries(const fs::path& dir, std::chrono::system_clock::time_point now, std::chrono::seconds age) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  const std::time_t cut_off = std::chrono::system_clock::to_time_t(now - age);
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (!is_atomic_temporary_name(path.filename().string())) continue;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime >= cut_off) continue;
    ::unlink(path.c_str());
  }
}

std::optional<Ymd> parse_ymd(std::string_view text) {
  std::size_t at = 0;
  auto skip_space = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                                text[at] == '\v' || text[at] == '\f'))
      ++at;
  };
  auto digits = [&](std::size_t max, long long& out) -> bool {
    std::size_t start = at;
    out = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < max) {
      out = out * 10 + (text[at] - '0');
      if (out > 100000000) return false;
      ++at;
    }
    return at > start;
  };
  skip_space();
  long long year = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    bool negative = text[at] == '-';
    ++at;
    // A signed year takes any number of digits; too large a year is no real date here.
    if (!digits(12, year)) return std::nullopt;
    if (negative) year = -year;
  } else if (!digits(4, year)) {
    return std::nullopt;
  }
  if (at >= text.size() || text[at] != '-') return std::nullopt;
  ++at;
  skip_space();
  long long month = 0;
  if (!digits(2, month)) return std::nullopt;
  if (at >= text.size() || text[at] != '-') return std::nullopt;
  ++at;
  skip_space();
  long long day = 0;
  if (!digits(2, day)) return std::nullopt;
  if (at != text.size()) return std::nullopt;
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > last) return std::nullopt;
  return Ymd{static_cast<int>(year), static_cast<unsigned>(month), static_cast<unsigned>(day)};
}

namespace {

bool exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

Status move_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err != EINVAL && err != ENOSYS) return fail(platform::os_error_text(err));
  // A file system without the exclusive rename: a hard link is just as exclusive for files.
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(from, ec))) {
    if (exists_at(to)) return fail(platform::os_error_text(EEXIST));
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(platform::last_os_error_text());
    return {};
  }
  if (::link(from.c_str(), to.c_str()) != 0) return fail(platform::last_os_error_text());
  ::unlink(from.c_str());
  return {};
}

Result<fs::path> move_file_aside(const App& app, const fs::path& file) {
  if (!exists_at(file)) return fs::path();
  std::string stem = file.stem().string();
  std::string ext = file.extension().string();
  std::string base = fmt::format("{}.unusable-{}", stem, platform::format_local(app.clock->now(), "%Y%m%d-%H%M%S"));
  for (int n = 1;; ++n) {
    fs::path target = file.parent_path() / (n == 1 ? base + ext : fmt::format("{}-{}{}", base, n, ext));
    auto moved = move_no_replace(file, target);
    if (moved) return target;
    if (exists_at(target) && n < 1000) continue;
    return fail(moved.error());
  }
}

Status set_aside_file(const App& app, const fs::path& file) {
  auto moved = move_file_aside(app, file);
  if (!moved) return fail(moved.error());
  return {};
}

}  // namespace orvane
