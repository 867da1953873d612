// The registry, profile ids, folders and PINs.
#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "core/app.hpp"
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

Status make_folders(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(platform::os_error_text(ec.value()));
  if (!fs::is_directory(dir, ec)) return fail(platform::os_error_text(ENOTDIR));
  return {};
}

namespace profiles_internal {

bool exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

Profile* find_profile(Registry& registry, std::string_view id) {
  for (auto& p : registry.profiles)
    if (p.id == id) return &p;
  return nullptr;
}

std::string file_stamp(const App& app) { return platform::format_local(app.clock->now(), "%Y%m%d-%H%M%S"); }

std::recursive_mutex& registry_lock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace profiles_internal

using namespace profiles_internal;

namespace {

constexpr const char* kRegistryFile = "profiles.json";
constexpr const char* kProfilesFolder = "profiles";
constexpr const char* kBadIdSentence = "That profile's entry is damaged, so it can't be used.";
// Fixed for every installation: older PIN hashes are only valid under this tag.
constexpr std::string_view kPinTag = "orvane.pin.tag1";
static_assert(kPinTag.size() == 15);

bool ready_sodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The code points of UTF-8 text; each ill-formed byte counts as one character.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len > 1 && i + len <= text.size() && is_valid_utf8(text.substr(i, len))) {
      char32_t cp = b & (0xFF >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(len == 1 ? b : 0xFFFD);
      ++i;
    }
  }
  return out;
}

// A folder a new profile may take: missing, or an empty folder.
bool free_folder(const fs::path& dir) {
  std::error_code ec;
  auto status = fs::symlink_status(dir, ec);
  if (!fs::exists(status)) return true;
  return fs::is_directory(status) && fs::is_empty(dir, ec) && !ec;
}

// Every member present must be a string; `required` ones must be present.
Status read_text(const Json& object, const char* key, bool required, std::string& into) {
  auto found = object.find(key);
  if (found == object.end()) {
    if (required) return fail(fmt::format("missing field `{}`", key));
    return {};
  }
  if (!found->is_string()) return fail(fmt::format("invalid type for `{}`, expected a string", key));
  into = found->get<std::string>();
  return {};
}

// What can still be read from a damaged registry: every complete profile entry
// before the damage (a cut-off file keeps its first entries), by id.
struct Salvaged {
  std::string current;
  std::vector<std::map<std::string, std::string>> entries;  // the text members of each entry
};

class SalvageReader final : public nlohmann::json_sax<Json> {
 public:
  explicit SalvageReader(Salvaged& out) : out_(out) {}
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool string(string_t& value) override {
    if (depth_ == 1 && key_ == "current") out_.current = value;
    if (depth_ == 3 && in_profiles_) entry_[key_] = value;
    return true;
  }
  bool key(string_t& key) override {
    key_ = key;
    return true;
  }
  bool start_object(std::size_t) override {
    if (++depth_ == 3 && in_profiles_) entry_.clear();
    return true;
  }
  bool end_object() override {
    if (depth_-- == 3 && in_profiles_) out_.entries.push_back(entry_);
    return true;
  }
  bool start_array(std::size_t) override {
    if (++depth_ == 2 && key_ == "profiles") in_profiles_ = true;
    return true;
  }
  bool end_array() override {
    if (depth_-- == 2) in_profiles_ = false;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  Salvaged& out_;
  int depth_ = 0;
  bool in_profiles_ = false;
  std::string key_;
  std::map<std::string, std::string> entry_;
};

Salvaged salvage_registry(const fs::path& copy) {
  Salvaged out;
  auto bytes = read_file(copy);
  if (!bytes) return out;
  std::string_view text = *bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  SalvageReader reader(out);
  (void)Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, true, true);
  return out;
}

// "anna-smith" as "Anna Smith": for a rebuilt entry whose name is lost.
std::string readable_id(const std::string& id) {
  std::string name;
  bool word_start = true;
  for (char c : id) {
    if (c == '-') {
      if (!name.empty() && name.back() != ' ') name += ' ';
      word_start = true;
      continue;
    }
    name += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? id : name;
}

// Every profile folder the program made: real folders with usable ids, empty ones
// too (a profile made and not yet studied). Deleted profiles' folders begin with "_".
std::vector<std::string> profile_folders(const fs::path& data_dir) {
  std::vector<std::string> ids;
  std::error_code ec;
  fs::directory_iterator it(data_dir / kProfilesFolder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string id = it->path().filename().string();
    if (is_usable_profile_id(id) && fs::is_directory(it->symlink_status())) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Rebuilds a damaged registry from the profile folders; an empty registry when there
// is no profile folder, and the damaged file is then left where it is.
Result<Registry> rebuild_registry(const App& app, const fs::path& data_dir) {
  std::vector<std::string> ids = profile_folders(data_dir);
  if (ids.empty()) return Registry{};
  auto copy = move_file_aside(app, data_dir / kRegistryFile);
  if (!copy) return fail(copy.error());
  Salvaged salvaged = salvage_registry(*copy);
  auto text = [](const std::map<std::string, std::string>& entry, const char* key) {
    auto found = entry.find(key);
    return found == entry.end() ? std::string() : found->second;
  };
  // Entries the copy still names come first, in its order; then the other folders.
  std::vector<std::pair<std::string, const std::map<std::string, std::string>*>> order;
  for (const auto& entry : salvaged.entries) {
    std::string id = text(entry, "id");
    bool wanted = std::find(ids.begin(), ids.end(), id) != ids.end();
    bool seen = std::any_of(order.begin(), order.end(), [&](const auto& o) { return o.first == id; });
    if (wanted && !seen) order.emplace_back(id, &entry);
  }
  for (const auto& id : ids)
    if (std::none_of(order.begin(), order.end(), [&](const auto& o) { return o.first == id; }))
      order.emplace_back(id, nullptr);
  Registry registry;
  const std::string now = local_timestamp(app);
  for (const auto& [id, entry] : order) {
    std::string name = entry ? std::string(trim(text(*entry, "name"))) : std::string();
    if (name.empty()) name = readable_id(id);
    std::string unique = name;
    auto taken = [&](const std::string& candidate) {
      return std::any_of(registry.profiles.begin(), registry.profiles.end(),
                         [&](const Profile& p) { return same_profile_name(p.name, candidate); });
    };
    for (int n = 2; taken(unique); ++n) unique = fmt::format("{} {}", name, n);
    std::string created = entry ? text(*entry, "createdAt") : std::string();
    std::string used = entry ? text(*entry, "lastUsed") : std::string();
    // The folder's copy of the PIN hash comes first; an entry the damaged file still
    // holds whole gives one for a folder made before the copy was kept.
    std::string pin_hash = read_pin_file(profile_folder(data_dir, id));
    if (pin_hash.empty() && entry && looks_like_pin_hash(text(*entry, "pinHash"))) pin_hash = text(*entry, "pinHash");
    registry.profiles.push_back({id, unique, pin_hash, created.empty() ? now : created, used.empty() ? now : used});
  }
  bool current_found = std::any_of(registry.profiles.begin(), registry.profiles.end(),
                                   [&](const Profile& p) { return p.id == salvaged.current; });
  registry.current = current_found ? salvaged.current : registry.profiles.front().id;
  registry.rebuiltFrom = copy->string();
  if (auto written = save_json(app, data_dir / kRegistryFile, registry_json(registry)); !written)
    return fail(written.error());
  return registry;
}

// Moves the older single-user layout into the profile "me".
Result<Registry> move_older_layout(const App& app, const fs::path& data_dir) {
  Registry registry;
  bool has_state = exists_at(data_dir / "state.json");
  bool has_config = exists_at(data_dir / "config.json");
  if (!has_state && !has_config) return registry;
  fs::path me = profile_folder(data_dir, "me");
  if (auto made = make_folders(me); !made) return fail(made.error());
  for (const char* name : {"state.json", "config.json"}) {
    fs::path from = data_dir / name;
    if (!exists_at(from)) continue;
    // A file already in the folder is kept, and so is the older one where it stands.
    if (exists_at(me / name)) continue;
    if (auto moved = move_no_replace(from, me / name); !moved) return fail(moved.error());
  }
  std::error_code ec;
  if (fs::is_directory(data_dir / "backups", ec) && !exists_at(me / "backups"))
    (void)move_no_replace(data_dir / "backups", me / "backups");
  Profile profile{"me", "Me", "", local_timestamp(app), local_timestamp(app)};
  registry.profiles.push_back(profile);
  registry.current = "me";
  if (auto written = write_registry(app, data_dir, registry); !written) return fail(written.error());
  return registry;
}

}  // namespace

std::string local_timestamp(const App& app) { return platform::format_local(app.clock->now(), "%Y-%m-%dT%H:%M:%S"); }

fs::path profile_folder(const fs::path& data_dir, const std::string& id) { return data_dir / kProfilesFolder / id; }

bool is_usable_profile_id(std::string_view id) {
  if (id.empty() || id.front() == '_' || id.front() == '.') return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

Status check_profile_id(std::string_view id) {
  if (!is_usable_profile_id(id)) return fail(kBadIdSentence);
  return {};
}

Result<Registry> read_registry(const Json& value) {
  if (!value.is_object()) return fail("invalid type: expected struct Registry");
  Registry registry;
  if (auto s = read_text(value, "current", true, registry.current); !s) return fail(s.error());
  auto list = value.find("profiles");
  if (list == value.end()) return fail("missing field `profiles`");
  if (!list->is_array()) return fail("invalid type for `profiles`, expected a sequence");
  for (const auto& entry : *list) {
    if (!entry.is_object()) return fail("invalid type: expected struct Profile");
    Profile p;
    for (auto s : {read_text(entry, "id", true, p.id), read_text(entry, "name", true, p.name),
                   read_text(entry, "pinHash", false, p.pinHash), read_text(entry, "createdAt", false, p.createdAt),
                   read_text(entry, "lastUsed", false, p.lastUsed)})
      if (!s) return fail(s.error());
    registry.profiles.push_back(std::move(p));
  }
  if (auto rebuilt = value.find("rebuiltFrom"); rebuilt != value.end() && rebuilt->is_string())
    registry.rebuiltFrom = rebuilt->get<std::string>();
  return registry;
}

Json registry_json(const Registry& registry) {
  Json list = Json::array();
  for (const auto& p : registry.profiles)
    list.push_back({{"id", p.id},
                    {"name", p.name},
                    {"pinHash", p.pinHash},
                    {"createdAt", p.createdAt},
                    {"lastUsed", p.lastUsed}});
  Json out{{"current", registry.current}, {"profiles", list}};
  if (!registry.rebuiltFrom.empty()) out["rebuiltFrom"] = registry.rebuiltFrom;
  return out;
}

Result<Registry> load_registry(const App& app, const fs::path& data_dir) {
  const fs::path file = data_dir / kRegistryFile;
  auto value = read_json(file);
  auto registry = value ? read_registry(*value) : Result<Registry>(fail(std::string()));
  if (registry && !registry->profiles.empty()) return registry;
  if (!registry && exists_at(file)) {
    auto rebuilt = rebuild_registry(app, data_dir);
    if (!rebuilt) return fail(rebuilt.error());
    if (!rebuilt->profiles.empty()) return rebuilt;
  }
  return move_older_layout(app, data_dir);
}

Status write_registry(const App& app, const fs::path& data_dir, const Registry& registry) {
  fs::path file = data_dir / kRegistryFile;
  if (exists_at(file)) {
    auto current = read_json(file);
    if (!current || !read_registry(*current)) {
      if (auto aside = set_aside_file(app, file); !aside) return aside;
    }
  }
  return save_json(app, file, registry_json(registry));
}

Status save_json(const App& app, const fs::path& file, const Json& value) {
  if (auto made = make_folders(file.parent_path()); !made) return made;
  return write_json_atomic(*app.files, file, value);
}

Result<OpenRegistry> open_registry(const App& app) {
  auto data_dir = ensure_app_data_dir(app);
  if (!data_dir) return fail(data_dir.error());
  auto registry = load_registry(app, *data_dir);
  if (!registry) return fail(registry.error());
  return OpenRegistry{*data_dir, std::move(*registry)};
}

Result<fs::path> profile_dir(const App& app) {
  auto opened = open_registry(app);
  if (!opened) return fail(opened.error());
  const Profile* current = find_profile(opened->registry, opened->registry.current);
  if (!current) return fail(kNoProfileSentence);
  if (auto ok = check_profile_id(current->id); !ok) return fail(ok.error());
  fs::path dir = profile_folder(opened->data_dir, current->id);
  if (auto made = make_folders(dir); !made) return fail(made.error());
  return dir;
}

std::string rebuilt_notice(const std::string& set_aside_copy) {
  return fmt::format(
      "Your profile list was damaged, so it was rebuilt from the profile folders; the damaged copy was kept as {}.",
      set_aside_copy);
}

Result<ProfileList> profile_list(const App& app, const fs::path& data_dir) {
  auto registry = load_registry(app, data_dir);
  if (!registry) return fail(registry.error());
  ProfileList list{registry->current, {}, {}};
  for (const auto& p : registry->profiles)
    list.profiles.push_back({p.id, p.name, !p.pinHash.empty(), p.createdAt, p.lastUsed});
  if (!registry->rebuiltFrom.empty()) list.notice = rebuilt_notice(registry->rebuiltFrom);
  return list;
}

Reply profile_list_reply(const ProfileList& list) {
  Reply profiles = Reply::array();
  for (const auto& p : list.profiles) {
    Reply entry = Reply::object();
    entry["id"] = p.id;
    entry["name"] = p.name;
    entry["hasPin"] = p.hasPin;
    entry["createdAt"] = p.createdAt;
    entry["lastUsed"] = p.lastUsed;
    profiles.push_back(std::move(entry));
  }
  Reply reply = Reply::object();
  reply["current"] = list.current;
  reply["profiles"] = std::move(profiles);
  if (!list.notice.empty()) reply["notice"] = list.notice;
  return reply;
}

bool same_profile_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string base_profile_id(std::string_view name) {
  std::string id;
  for (char32_t c : code_points(name)) {
    // Only lower-case mappings that reach ASCII matter here, since every other
    // character becomes "-": capital I with a dot above lower-cases to two
    // characters (i and a combining dot), and the Kelvin sign to k.
    if (c == 0x0130) {
      id += "i-";
    } else if (c == 0x212A) {
      id += 'k';
    } else if (is_ascii_alnum(c)) {
      id += ascii_lower(static_cast<char>(c));
    } else {
      id += '-';
    }
  }
  auto first = id.find_first_not_of('-');
  if (first == std::string::npos) return "profile";
  id = id.substr(first, id.find_last_not_of('-') - first + 1);
  if (id.size() > kMaxProfileIdLength) id.resize(kMaxProfileIdLength);
  return id;
}

Result<std::string> add_profile(const App& app, const fs::path& data_dir, std::string_view name,
                                const std::optional<std::string>& pin) {
  std::string trimmed(trim(name));
  if (trimmed.empty()) return fail("Give the profile a name.");
  if (trimmed.size() > kMaxProfileNameBytes) return fail("That name is too long.");
  auto registry = load_registry(app, data_dir);
  if (!registry) return fail(registry.error());
  for (const auto& p : registry->profiles)
    if (same_profile_name(p.name, trimmed)) return fail(fmt::format("There is already a profile called {}.", trimmed));
  // The PIN is checked before anything is made, so a refused PIN leaves nothing behind.
  std::string offered_pin = pin ? std::string(trim(*pin)) : std::string();
  if (!offered_pin.empty())
    if (auto format = check_pin_format(offered_pin); !format) return fail(format.error());
  std::string base = base_profile_id(trimmed);
  std::string id = base;
  // A folder that already holds files belongs to someone; a new profile never takes it over.
  for (int n = 2; find_profile(*registry, id) || id.front() == '_' || !free_folder(profile_folder(data_dir, id)); ++n)
    id = fmt::format("{}-{}", base, n);
  std::string pin_hash;
  if (!offered_pin.empty()) {
    auto hashed = hash_pin(id, offered_pin);
    if (!hashed) return fail(hashed.error());
    pin_hash = *hashed;
  }
  // What a failure leaves is taken away again: a full disk must not leave empty folders.
  const fs::path folder = profile_folder(data_dir, id);
  const bool had_profiles = exists_at(folder.parent_path());
  const bool had_folder = exists_at(folder);
  auto undo = [&] {
    std::error_code ec;
    if (had_folder) {
      (void)write_pin_file(app, folder, "");
    } else {
      fs::remove_all(folder, ec);
    }
    if (!had_profiles) fs::remove(folder.parent_path(), ec);
  };
  if (auto made = make_folders(folder); !made) {
    undo();
    return fail(made.error());
  }
  if (!pin_hash.empty())
    if (auto copied = write_pin_file(app, folder, pin_hash); !copied) {
      undo();
      return fail(copied.error());
    }
  registry->profiles.push_back({id, trimmed, pin_hash, local_timestamp(app), local_timestamp(app)});
  registry->current = id;
  if (auto written = write_registry(app, data_dir, *registry); !written) {
    undo();
    return fail(written.error());
  }
  return id;
}

Status check_pin_format(std::string_view pin) {
  bool ok = pin.size() >= 4 && pin.size() <= 8;
  for (char c : pin) ok = ok && c >= '0' && c <= '9';
  if (!ok) return fail("A PIN is 4 to 8 digits.");
  return {};
}

Result<std::string> hash_pin(std::string_view id, std::string_view pin) {
  if (!ready_sodium()) return fail("The PIN could not be protected.");
  std::string message = fmt::format("{}:{}", id, trim(pin));
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, message.data(), message.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return fail("The PIN could not be protected.");
  return std::string(out);
}

std::string sha256_pin_hash(std::string_view id, std::string_view pin) {
  ready_sodium();
  std::string message = fmt::format("{}{}:{}", kPinTag, id, trim(pin));
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

PinMatch verify_pin(std::string_view id, std::string_view stored, std::string_view offered) {
  if (stored.empty() || !ready_sodium()) return PinMatch::wrong;
  if (stored.starts_with("$argon2id$")) {
    std::string hash(stored);
    std::string message = fmt::format("{}:{}", id, trim(offered));
    return crypto_pwhash_str_verify(hash.c_str(), message.data(), message.size()) == 0 ? PinMatch::right
                                                                                        : PinMatch::wrong;
  }
  std::string expected = sha256_pin_hash(id, offered);
  if (stored.size() != expected.size()) return PinMatch::wrong;
  return sodium_memcmp(stored.data(), expected.data(), expected.size()) == 0 ? PinMatch::right_old_form
                                                                            : PinMatch::wrong;
}

std::string export_stem(std::string_view name) {
  std::string stem;
  for (char32_t c : code_points(name)) stem += is_ascii_alnum(c) ? static_cast<char>(c) : '-';
  return stem;
}

void sweep_temporary_files(const App& app) {
  auto roaming = app.folders->roaming();
  if (!roaming) return;
  const fs::path data_dir = *roaming / app.identifier;
  const auto now = app.clock->now();
  constexpr std::chrono::seconds kAge = std::chrono::hours(1);
  remove_stale_temporaries(data_dir, now, kAge);
  std::error_code ec;
  fs::directory_iterator it(data_dir / kProfilesFolder, ec), end;
  for (; !ec && it != end; it.increment(ec))
    if (fs::is_directory(it->symlink_status())) remove_stale_temporaries(it->path(), now, kAge);
}

}  // namespace orvane
