#include "platform/secret.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <sodium.h>

#ifdef ORVANE_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

#include "platform/os_error.hpp"

namespace orvane::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeyBytes = crypto_secretbox_KEYBYTES;

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string random_key() {
  std::string key(kKeyBytes, '\0');
  randombytes_buf(key.data(), key.size());
  return key;
}

// What stands at the key file's place.
struct KeyFile {
  enum class State { key, missing, damaged, failed } state = State::missing;
  std::string key;
  std::string error;
};

// Reads the key file without following a link or blocking on anything but a file:
// anything other than a regular file of exactly the key's size counts as damaged.
KeyFile read_key_file(const fs::path& file) {
  KeyFile out;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return out;
    out.state = errno == ELOOP ? KeyFile::State::damaged : KeyFile::State::failed;
    out.error = last_os_error_text();
    return out;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    out.state = KeyFile::State::damaged;
    return out;
  }
  std::string key(kKeyBytes + 1, '\0');
  std::size_t done = 0;
  while (done < key.size()) {
    ssize_t n = ::read(fd, key.data() + done, key.size() - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      out.state = KeyFile::State::failed;
      out.error = last_os_error_text();
      ::close(fd);
      return out;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done != kKeyBytes) {
    out.state = KeyFile::State::damaged;
    return out;
  }
  key.resize(kKeyBytes);
  out.state = KeyFile::State::key;
  out.key = std::move(key);
  return out;
}

// Moves a damaged key file (or whatever stands in its place) beside it, never over anything.
Status set_key_file_aside(const fs::path& file) {
  for (int n = 1; n < 1000; ++n) {
    fs::path target = file;
    target += n == 1 ? std::string(".unusable") : ".unusable-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return fail(last_os_error_text());
    // A file system without the exclusive rename.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    if (::rename(file.c_str(), target.c_str()) != 0) return fail(last_os_error_text());
    return {};
  }
  return fail(os_error_text(EEXIST));
}

}  // namespace

Result<std::string> KeyFileSource::key() {
  if (!sodium_ready()) return fail("The protection library could not start.");
  if (file_.empty()) return fail(kUnknownPath);
  KeyFile existing = read_key_file(file_);
  if (existing.state == KeyFile::State::key) return existing.key;
  if (existing.state == KeyFile::State::failed) return fail(existing.error);
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  ::chmod(file_.parent_path().c_str(), 0700);
  // A damaged key can open nothing: it is kept beside the new one, never overwritten.
  if (existing.state == KeyFile::State::damaged)
    if (auto aside = set_key_file_aside(file_); !aside) return fail(aside.error());
  // Created exclusively: a key that exists is never replaced, or every sealed secret would be lost.
  int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) {
      KeyFile raced = read_key_file(file_);
      if (raced.state == KeyFile::State::key) return raced.key;
      return fail(raced.error.empty() ? "The protection key file is damaged." : raced.error);
    }
    return fail(last_os_error_text());
  }
  std::string key = random_key();
  bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  int err = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(file_.c_str());
    return fail(os_error_text(err));
  }
  return key;
}

#ifdef ORVANE_HAVE_LIBSECRET
namespace {

const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "app.orvane.studyplanner.MasterKey", SECRET_SCHEMA_NONE, {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &schema;
}

// The keyring's copy of the key, kept as Base64 text; created there on first use.
class KeyringSource final : public MasterKeySource {
 public:
  explicit KeyringSource(fs::path fallback) : fallback_(std::move(fallback)) {}
  Result<std::string> key() override {
    if (!sodium_ready()) return fail("The protection library could not start.");
    if (auto held = from_keyring()) return *held;
    return fallback_.key();
  }

 private:
  std::optional<std::string> from_keyring() {
    // Without a session bus, libsecret would try to start one; the key file serves instead.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return std::nullopt;
    GError* error = nullptr;
    gchar* stored = secret_password_lookup_sync(key_schema(), nullptr, &error, "purpose", "settings", nullptr);
    if (error != nullptr) {
      g_error_free(error);
      return std::nullopt;
    }
    if (stored != nullptr) {
      std::string text(stored);
      secret_password_free(stored);
      std::string key(kKeyBytes, '\0');
      std::size_t len = 0;
      if (sodium_base642bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), text.c_str(), text.size(),
                            nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0 &&
          len == kKeyBytes)
        return key;
      return std::nullopt;
    }
    std::string key = random_key();
    std::string text(sodium_base64_ENCODED_LEN(kKeyBytes, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    gboolean stored_ok = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT,
                                                    "Orvane Study Planner settings key", text.c_str(), nullptr,
                                                    &error, "purpose", "settings", nullptr);
    if (error != nullptr) g_error_free(error);
    if (!stored_ok) return std::nullopt;
    return key;
  }
  KeyFileSource fallback_;
};

}  // namespace
#endif

std::unique_ptr<MasterKeySource> user_key_source(const fs::path& key_file) {
#ifdef ORVANE_HAVE_LIBSECRET
  return std::make_unique<KeyringSource>(key_file);
#else
  return std::make_unique<KeyFileSource>(key_file);
#endif
}

Result<std::string> SodiumProtector::protect(std::string_view plain) {
  if (!sodium_ready()) return fail("The protection library could not start.");
  auto key = source_->key();
  if (!key) return fail(key.error());
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, reinterpret_cast<const unsigned char*>(key->data()));
  sodium_memzero(key->data(), key->size());
  return sealed;
}

Result<std::string> SodiumProtector::unprotect(std::string_view sealed) {
  if (!sodium_ready()) return fail("The protection library could not start.");
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return fail("The data is damaged.");
  auto key = source_->key();
  if (!key) return fail(key.error());
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string plain(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                      nonce + crypto_secretbox_NONCEBYTES, sealed.size() - crypto_secretbox_NONCEBYTES,
                                      nonce, reinterpret_cast<const unsigned char*>(key->data()));
  sodium_memzero(key->data(), key->size());
  if (rc != 0) return fail("The data was protected for another user or is damaged.");
  return plain;
}

}  // namespace orvane::platform
