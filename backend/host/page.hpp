// Serving the embedded files to the web view: the page with a fresh style
// nonce and the policy that names the nonce and the inline scripts' digests,
// every other file as it is. Both hosts serve through this.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.hpp"

#include "host/config.hpp"

namespace orvane {

// Marks in the built page that the server fills in.
inline constexpr std::string_view kStyleNoncePlaceholder = "__ORVANE_STYLE_NONCE__";
inline constexpr std::string_view kHostScriptMark = "<!--@host-->";

struct PageResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string policy;  // set for the page only
  // The file's bytes as the program keeps them, in place of `body`, for every file but the page.
  std::string_view kept;
  // "br" when `kept` is the stored brotli data.
  std::string_view encoding;

  std::string_view content() const { return kept.data() ? kept : std::string_view(body); }
};

// The base64 SHA-256 digest of a script's text, as a policy source names it.
std::string script_digest(std::string_view text);

// `bytes` random bytes as base64 text (URL-safe without padding when asked).
std::string random_text(std::size_t bytes, bool url_safe = false);

// The program's icon as an ICO file (the window icon's pixels).
std::string_view favicon_ico();

// A fresh random value for one response's style nonce.
std::string fresh_nonce();

class PageServer {
 public:
  // `host_script` is the host's own bridge script, put in the page before the page's scripts.
  PageServer(const AppConfig& config, std::string host_script);
  // The answer for a request path ("/" is the page). A client that takes brotli gets a
  // file's stored bytes as they are, and the page compressed too: its part after the last
  // nonce is compressed once, and each response compresses only the short part before it.
  PageResponse serve(std::string_view path, bool takes_brotli = false) const;

 private:
  // The page with the host's script in place and the nonce placeholders still in it, and its
  // compressed tail; made once, when first needed.
  struct Page {
    std::string html;
    std::size_t cut = 0;        // where the tail starts: just after the last placeholder
    std::size_t head_size = 0;  // the part before `cut` once every placeholder holds a nonce
    std::string packed_tail;    // the tail as the continuation of a brotli stream of head_size bytes
  };
  Result<const Page*> page(bool packed) const;

  const AppConfig& config_;
  std::string host_script_;
  std::string host_digest_;
  mutable std::mutex page_lock_;
  mutable std::unique_ptr<Page> page_;
  mutable bool page_packed_ = false;
};

}  // namespace orvane
