#include "host/page.hpp"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/json.hpp"
#include "host/embedded.hpp"

namespace orvane {

std::string script_digest(std::string_view text) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char out[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(out, sizeof out, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
  return out;
}

std::string random_text(std::size_t bytes, bool url_safe) {
  if (sodium_init() < 0) std::abort();
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  const int variant = url_safe ? sodium_base64_VARIANT_URLSAFE_NO_PADDING : sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_encoded_len(bytes, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), raw.data(), raw.size(), variant);
  out.resize(std::strlen(out.c_str()));
  return out;
}

namespace {

// The page learns the sync server's origin from the host's script, so the page and the policy share one value.
std::string with_sync_origin(const AppConfig& config, std::string host_script) {
  return "var ORVANE_SYNC_ORIGIN = " + Json(config.sync_origin).dump() + ";\n" + host_script;
}

}  // namespace
std::string fresh_nonce() { return random_text(18); }

PageServer::PageServer(const AppConfig& config, std::string host_script)
    : config_(config),
      host_script_(with_sync_origin(config, std::move(host_script))),
      host_digest_(script_digest(host_script_)) {
  if (sodium_init() < 0) std::abort();
}

PageResponse PageServer::serve(std::string_view path) const {
  if (path == "/" || path.empty()) path = "/index.html";
  const EmbeddedFile* file = find_embedded(path);
  if (!file) return {404, "text/plain; charset=utf-8", "Not found", {}};
  auto bytes = unpack(*file);
  if (!bytes) return {500, "text/plain; charset=utf-8", bytes.error(), {}};
  PageResponse response{200, std::string(file->content_type), std::move(*bytes), {}};
  if (path != "/index.html") return response;

  std::string& html = response.body;
  if (auto mark = html.find(kHostScriptMark); mark != std::string::npos) {
    html.replace(mark, kHostScriptMark.size(), "<script>" + host_script_ + "</script>");
  }
  const std::string nonce = fresh_nonce();
  std::vector<std::string> nonces;
  for (std::size_t at = html.find(kStyleNoncePlaceholder); at != std::string::npos;
       at = html.find(kStyleNoncePlaceholder, at + nonce.size())) {
    html.replace(at, kStyleNoncePlaceholder.size(), nonce);
    nonces.push_back(nonce);
  }
  auto digests = page_script_digests();
  digests.push_back(host_digest_);
  response.policy = served_policy(config_.policy, nonces, digests);
  return response;
}

}  // namespace orvane
