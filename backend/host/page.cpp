#include "host/page.hpp"

#include <brotli/encode.h>
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// The page learns the sync server's origin from the host's script, so the page and the policy share one
// value; the issue tracker's address comes the same way.
std::string with_sync_origin(const AppConfig& config, std::string host_script) {
  return "var ORVANE_SYNC_ORIGIN = " + Json(config.sync_origin).dump() + ";\nvar ORVANE_ISSUE_TRACKER = " +
         Json(config.issue_tracker).dump() + ";\n" + host_script;
}

// The page's brotli settings: a quick level, since the page is compressed while the first
// request waits, and a window that reaches across the whole page.
constexpr int kPageQuality = 5;
constexpr int kPageWindow = 22;

// `bytes` as part of one brotli stream: its start when `offset` is 0, else its continuation
// after the `offset` bytes that another encoder took; `last` ends the stream, else it is
// flushed to a byte boundary so that another part can follow.
Result<std::string> brotli_part(std::string_view bytes, std::size_t offset, bool last) {
  std::unique_ptr<BrotliEncoderState, decltype(&BrotliEncoderDestroyInstance)> encoder(
      BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), BrotliEncoderDestroyInstance);
  if (!encoder) return fail("the page could not be compressed");
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, kPageQuality);
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_LGWIN, kPageWindow);
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_MODE, BROTLI_MODE_TEXT);
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_SIZE_HINT, static_cast<std::uint32_t>(bytes.size()));
  if (offset) BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_STREAM_OFFSET, static_cast<std::uint32_t>(offset));
  const BrotliEncoderOperation op = last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_FLUSH;
  std::size_t in_left = bytes.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::string out;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    std::size_t out_left = buffer.size();
    std::uint8_t* next = buffer.data();
    if (!BrotliEncoderCompressStream(encoder.get(), op, &in_left, &in, &out_left, &next, nullptr)) {
      return fail("the page could not be compressed");
    }
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(next - buffer.data()));
    if (last ? BrotliEncoderIsFinished(encoder.get()) : in_left == 0 && !BrotliEncoderHasMoreOutput(encoder.get())) break;
  }
  return out;
}

}  // namespace
std::string fresh_nonce() { return random_text(18); }

PageServer::PageServer(const AppConfig& config, std::string host_script)
    : config_(config),
      host_script_(with_sync_origin(config, std::move(host_script))),
      host_digest_(script_digest(host_script_)) {
  if (sodium_init() < 0) std::abort();
}

std::string_view favicon_ico() {
  static const std::string ico = [] {
    const std::string_view rgba = window_icon_rgba();
    const std::uint32_t side = kWindowIconSize;
    const std::uint32_t mask = side * side / 8;  // one bit a pixel, rows already a multiple of 4 bytes
    const std::uint32_t image = 40 + side * side * 4 + mask;
    std::string out;
    auto put16 = [&](std::uint32_t v) { out += static_cast<char>(v & 0xff), out += static_cast<char>((v >> 8) & 0xff); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xffff), put16(v >> 16); };
    put16(0), put16(1), put16(1);                       // an icon file with one image
    out += static_cast<char>(side), out += static_cast<char>(side), out += '\0', out += '\0';
    put16(1), put16(32), put32(image), put32(6 + 16);   // planes, bits, size, offset
    put32(40), put32(side), put32(side * 2), put16(1), put16(32), put32(0), put32(side * side * 4);
    put32(0), put32(0), put32(0), put32(0);
    // Rows bottom to top, each pixel blue, green, red, alpha; the mask is all clear.
    for (std::uint32_t row = side; row-- > 0;) {
      for (std::uint32_t x = 0; x < side; ++x) {
        const char* p = rgba.data() + (row * side + x) * 4;
        out += p[2], out += p[1], out += p[0], out += p[3];
      }
    }
    out.append(mask, '\0');
    return out;
  }();
  return ico;
}

PageResponse PageServer::serve(std::string_view path, bool takes_brotli) const {
  if (path == "/" || path.empty()) path = "/index.html";
  if (path == "/favicon.ico") {
    PageResponse icon{200, "image/x-icon", {}, {}};
    icon.kept = favicon_ico();
    return icon;
  }
  const EmbeddedFile* file = find_embedded(path);
  if (!file) return {404, "text/plain; charset=utf-8", "Not found", {}};
  if (path != "/index.html") {
    PageResponse response{200, std::string(file->content_type), {}, {}};
    if (takes_brotli) {
      response.kept = file->packed;
      response.encoding = "br";
      return response;
    }
    auto bytes = unpacked(*file);
    if (!bytes) return {500, "text/plain; charset=utf-8", bytes.error(), {}};
    response.kept = *bytes;
    return response;
  }
  auto page = this->page(takes_brotli);
  if (!page) return {500, "text/plain; charset=utf-8", page.error(), {}};
  const Page& built = **page;
  PageResponse response{200, std::string(file->content_type), {}, {}};
  const std::string nonce = fresh_nonce();
  std::vector<std::string> nonces;
  auto with_nonces = [&](std::string_view text) {
    std::string out;
    out.reserve(text.size() + 64);
    std::size_t from = 0;
    for (std::size_t at = text.find(kStyleNoncePlaceholder); at != std::string_view::npos;
         at = text.find(kStyleNoncePlaceholder, from)) {
      out.append(text.substr(from, at - from)).append(nonce);
      nonces.push_back(nonce);
      from = at + kStyleNoncePlaceholder.size();
    }
    out.append(text.substr(from));
    return out;
  };
  const std::string_view html = built.html;
  if (takes_brotli && !built.packed_tail.empty()) {
    // The nonce has one length, so the head is exactly as long as the tail was compressed to follow.
    std::string head = with_nonces(html.substr(0, built.cut));
    if (head.empty()) {
      response.body = built.packed_tail;
      response.encoding = "br";
    } else if (head.size() == built.head_size) {
      if (auto packed = brotli_part(head, 0, false)) {
        response.body = std::move(*packed) + built.packed_tail;
        response.encoding = "br";
      }
    }
  }
  if (response.encoding.empty()) {
    nonces.clear();
    response.body = with_nonces(html);
  }
  auto digests = page_script_digests();
  digests.push_back(host_digest_);
  response.policy = served_policy(config_.policy, nonces, digests);
  return response;
}

Result<const PageServer::Page*> PageServer::page(bool packed) const {
  std::lock_guard lock(page_lock_);
  if (!page_) {
    const EmbeddedFile* file = find_embedded("/index.html");
    if (!file) return fail("the page is missing");
    auto bytes = unpacked(*file);
    if (!bytes) return fail(bytes.error());
    auto made = std::make_unique<Page>();
    made->html = std::string(*bytes);
    if (auto mark = made->html.find(kHostScriptMark); mark != std::string::npos) {
      made->html.replace(mark, kHostScriptMark.size(), "<script>" + host_script_ + "</script>");
    }
    std::size_t marks = 0;
    for (std::size_t at = made->html.find(kStyleNoncePlaceholder); at != std::string::npos;
         at = made->html.find(kStyleNoncePlaceholder, at + 1)) {
      made->cut = at + kStyleNoncePlaceholder.size();
      ++marks;
    }
    made->head_size = made->cut + marks * fresh_nonce().size() - marks * kStyleNoncePlaceholder.size();
    page_ = std::move(made);
  }
  if (packed && !page_packed_) {
    page_packed_ = true;  // tried once: a page that cannot be compressed goes out plain
    auto tail = brotli_part(std::string_view(page_->html).substr(page_->cut), page_->head_size, true);
    if (tail) page_->packed_tail = std::move(*tail);
  }
  return page_.get();
}

}  // namespace orvane
