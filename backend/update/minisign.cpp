#include "update/minisign.hpp"

#include <sodium.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace orvane {

namespace {

constexpr const char* kBadEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::optional<std::string> decode_base64(std::string_view text, const char* ignore) {
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        ignore, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The lines of a minisign file; a final line break is optional, and so is a carriage return before each.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

struct PublicKey {
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

struct Signature {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

Result<PublicKey> read_public_key(std::string_view base64) {
  auto file = decode_base64(trim(base64), " \t\r\n");
  if (!file) return fail("The public key is not valid base64");
  if (!is_valid_utf8(*file)) return fail(kBadEncoding);
  auto lines = lines_of(*file);
  if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) return fail(kBadEncoding);
  auto raw = decode_base64(trim(lines[1]), nullptr);
  if (!raw || raw->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES) return fail(kBadEncoding);
  if (raw->substr(0, 2) != "Ed") return fail("This signature algorithm is not supported by this implementation");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, crypto_sign_PUBLICKEYBYTES, key.key.begin());
  return key;
}

Result<Signature> read_signature(std::string_view base64) {
  auto file = decode_base64(trim(base64), " \t\r\n");
  if (!file) return fail("The signature is not valid base64");
  if (!is_valid_utf8(*file)) return fail(kBadEncoding);
  auto lines = lines_of(*file);
  if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    return fail(kBadEncoding);
  auto raw = decode_base64(trim(lines[1]), nullptr);
  auto global = decode_base64(trim(lines[3]), nullptr);
  if (!raw || raw->size() != 2 + 8 + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
    return fail(kBadEncoding);
  Signature signature;
  auto algorithm = raw->substr(0, 2);
  if (algorithm == "ED")
    signature.prehashed = true;
  else if (algorithm != "Ed")
    return fail("Unexpected signature algorithm");
  std::copy_n(raw->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(raw->begin() + 10, crypto_sign_BYTES, signature.signature.begin());
  std::copy_n(global->begin(), crypto_sign_BYTES, signature.global_signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  return signature;
}

bool ed25519_verify(const std::array<unsigned char, crypto_sign_BYTES>& signature, std::string_view message,
                    const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.key.data()) == 0;
}

}  // namespace

Status verify_minisign(std::string_view bytes, std::string_view signature_base64, std::string_view public_key_base64) {
  if (sodium_init() < 0) return fail("The signature verification failed");
  auto key = read_public_key(public_key_base64);
  if (!key) return fail(key.error());
  auto signature = read_signature(signature_base64);
  if (!signature) return fail(signature.error());
  if (signature->key_id != key->key_id)
    return fail("The signature was created with a different key than the one provided");

  std::string digest;
  std::string_view signed_bytes = bytes;
  if (signature->prehashed) {
    digest.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
    signed_bytes = digest;
  }
  if (!ed25519_verify(signature->signature, signed_bytes, *key)) return fail("The signature verification failed");
  // The trusted comment is signed together with the signature, so it cannot be swapped.
  std::string global(reinterpret_cast<const char*>(signature->signature.data()), signature->signature.size());
  global += signature->trusted_comment;
  if (!ed25519_verify(signature->global_signature, global, *key)) return fail("The signature verification failed");
  return {};
}

}  // namespace orvane
