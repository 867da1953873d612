#include <optional>
#include <system_error>

#include "host/host.hpp"

namespace fs = std::filesystem;

namespace orvane {

bool is_legacy_name(const std::string& name) {
  static const std::string prefix = "uk.";
  static const std::string suffix = ".kestrotracker";
  // The two tests are made apart, so the dot may belong to both.
  return name.size() >= prefix.size() && name.size() >= suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Status copy_dir_all(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return fail(ec.message());
  fs::directory_iterator it(from, ec);
  if (ec) return fail(ec.message());
  Status result;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ec.message());
    const fs::directory_entry& entry = *it;
    const fs::path target = to / entry.path().filename();
    std::error_code kind_ec;
    if (entry.is_directory(kind_ec) && !entry.is_symlink(kind_ec)) {
      Status copied = copy_dir_all(entry.path(), target);
      if (!copied && result) result = copied;
      continue;
    }
    if (entry.is_symlink(kind_ec) && fs::is_directory(entry.path(), kind_ec)) continue;  // folders are not followed
    std::error_code copy_ec;
    fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, copy_ec);
    // A file that cannot be copied is left out; the copy goes on, and the result says it is incomplete.
    if (copy_ec && result) result = fail(copy_ec.message());
  }
  if (ec) return fail(ec.message());
  return result;
}

namespace {

// The first legacy folder directly inside `base`, in listing order.
std::optional<fs::path> find_legacy(const fs::path& base) {
  std::error_code ec;
  fs::directory_iterator it(base, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code kind_ec;
    if (!fs::is_directory(it->path(), kind_ec)) continue;  // follows links: a link to a folder counts
    if (is_legacy_name(it->path().filename().string())) return it->path();
  }
  return std::nullopt;
}

void migrate_base(const fs::path& base, const std::string& identifier, const RenameFolder& rename) {
  const fs::path target = base / identifier;
  std::error_code ec;
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found || (ec && ec != std::errc::no_such_file_or_directory)) {
    return;
  }
  auto legacy = find_legacy(base);
  if (!legacy) return;
  if (!rename(*legacy, target)) return;
  // The folder cannot be moved (it may be held open): copy it beside the target and
  // put the copy in place only once every entry is in, so a partial copy never
  // becomes the data folder and the next start tries again.
  const fs::path staging = base / (identifier + ".migrating");
  fs::remove_all(staging, ec);
  if (!copy_dir_all(*legacy, staging)) {
    fs::remove_all(staging, ec);
    return;
  }
  if (rename(staging, target)) fs::remove_all(staging, ec);
}

}  // namespace

std::error_code rename_folder(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

void migrate_legacy_data_dir(const std::vector<fs::path>& bases, const std::string& identifier,
                             const RenameFolder& rename) {
  for (const auto& base : bases) {
    if (!base.empty()) migrate_base(base, identifier, rename);
  }
}

}  // namespace orvane
