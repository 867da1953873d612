#include "platform/secret.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <cstring>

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

Result<std::string> read_key_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(os_error_text(ENOENT));
  std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (key.size() != kKeyBytes) return fail("The protection key file is damaged.");
  return key;
}

}  // namespace

Result<std::string> KeyFileSource::key() {
  if (!sodium_ready()) return fail("The protection library could not start.");
  if (file_.empty()) return fail(kUnknownPath);
  if (auto existing = read_key_file(file_)) return existing;
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  ::chmod(file_.parent_path().c_str(), 0700);
  // Created exclusively: a key that exists is never replaced, or every sealed secret would be lost.
  int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return read_key_file(file_);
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
