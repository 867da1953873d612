// Data protection for secrets kept in files (the Claude API key): sealed with
// libsodium's secretbox under a per-user master key. The key comes from the
// desktop keyring through libsecret when one answers, else from a 0600 key
// file created exclusively in the local data folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace orvane::platform {

class SecretProtector {
 public:
  virtual ~SecretProtector() = default;
  // Seals the bytes; the output differs on every call (fresh nonce).
  virtual Result<std::string> protect(std::string_view plain) = 0;
  // Opens bytes sealed by protect under this user's key; anything else fails.
  virtual Result<std::string> unprotect(std::string_view sealed) = 0;
};

// Where the 32-byte master key lives.
class MasterKeySource {
 public:
  virtual ~MasterKeySource() = default;
  // The key, created on first use.
  virtual Result<std::string> key() = 0;
};

// A key file (0600, created exclusively, never overwritten). One that cannot be a key
// (another size, a folder, a link) is set aside as "<name>.unusable" and a new key made:
// what it sealed is lost either way, and every later save would fail on it.
class KeyFileSource final : public MasterKeySource {
 public:
  explicit KeyFileSource(std::filesystem::path file) : file_(std::move(file)) {}
  Result<std::string> key() override;

 private:
  std::filesystem::path file_;
};

// The keyring through libsecret, falling back to the key file when no keyring answers.
std::unique_ptr<MasterKeySource> user_key_source(const std::filesystem::path& key_file);

class SodiumProtector final : public SecretProtector {
 public:
  explicit SodiumProtector(std::shared_ptr<MasterKeySource> source) : source_(std::move(source)) {}
  Result<std::string> protect(std::string_view plain) override;
  Result<std::string> unprotect(std::string_view sealed) override;

 private:
  std::shared_ptr<MasterKeySource> source_;
};

// A fixed key, for tests.
class FixedKeySource final : public MasterKeySource {
 public:
  explicit FixedKeySource(std::string key) : key_(std::move(key)) {}
  Result<std::string> key() override { return key_; }

 private:
  std::string key_;
};

}  // namespace orvane::platform
