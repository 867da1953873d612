// The back end's one HTTP client interface, used for every outgoing request
// (Claude, the local model, downloads, page reading, updates). The production
// client runs over libcurl (https only, TLS verification always on); tests
// use a scripted fake (tests/fakes/fake_http.hpp) or a loopback test server.
// No header value is ever logged or returned in an error text: API keys
// travel in headers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace orvane {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;
  // No connection within this time: "could not reach".
  std::chrono::milliseconds connect_timeout{10'000};
  // No byte for this long once connected: the request fails.
  std::chrono::milliseconds stall_timeout{30'000};
  // The whole request, 0 for no limit beyond the stall time.
  std::chrono::milliseconds total_timeout{0};
  // The largest body accepted; a longer one fails as too large.
  std::size_t max_body = 16u << 20;
  bool follow_redirects = true;
  // Redirects followed at most.
  int max_redirects = 5;
  // Plain http is refused unless the caller reads public pages that may not offer https.
  bool allow_plain_http = false;
  // Called with the numeric address of every connection about to open (each redirect too);
  // false refuses it before it opens (the request fails as refused). Empty: every address.
  std::function<bool(std::string_view numeric_address)> allow_address;
  // Whether a proxy named in the environment may carry the request.
  bool use_proxy = true;
  // Called once the final answer's head has arrived (status, lower-case headers), before any
  // body byte reaches a download's sink; false stops the transfer as cancelled.
  std::function<bool(long status, const HttpHeaders& headers)> on_head;
};

struct HttpResponse {
  long status = 0;
  // Header names in lower case, in the order received (of the final response).
  HttpHeaders headers;
  std::string body;
  // The address answered after redirects.
  std::string final_url;
  // The first header of that (lower-case) name.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return value;
    return std::nullopt;
  }
};

enum class HttpFailure {
  unreachable,  // no answer before the headers (name lookup, connection, TLS, time-out before headers)
  broken,       // the answer broke off after the headers began
  timed_out,    // the answer stalled or ran over its total time after the headers
  too_large,    // the body passed max_body
  cancelled,    // the caller's cancel flag was set
  refused,      // the address is not allowed (not https, or a redirect away from https)
};

struct HttpError {
  HttpFailure kind;
  // A short reason without header values, e.g. "Couldn't connect to server".
  std::string message;
  // True when the cause was a time-out, so an `unreachable` answer can say it was too slow, not offline.
  bool timed_out = false;
};

template <class T>
using HttpResult = tl::expected<T, HttpError>;

// Set from any thread to stop a request at its next chunk.
using CancelFlag = std::atomic<bool>;

// A status with its reason phrase, as error texts name it ("500 Internal Server Error"); the bare
// number for a status without a well-known phrase.
inline std::string http_status_text(long status) {
  const char* reason = "";
  switch (status) {
    case 200: reason = "OK"; break;
    case 204: reason = "No Content"; break;
    case 206: reason = "Partial Content"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 304: reason = "Not Modified"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 408: reason = "Request Timeout"; break;
    case 410: reason = "Gone"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 429: reason = "Too Many Requests"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    default: break;
  }
  return *reason == '\0' ? std::to_string(status) : std::to_string(status) + " " + reason;
}

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends a request and reads the whole answer (any status) into memory.
  virtual HttpResult<HttpResponse> send(const HttpRequest& request, const CancelFlag* cancel = nullptr) = 0;
  // Sends a request and hands the body to `sink` chunk by chunk (the response's body stays empty);
  // `progress` gets the bytes so far and the total when the answer gives one. A sink returning
  // false stops the transfer as cancelled.
  virtual HttpResult<HttpResponse> download(const HttpRequest& request,
                                            const std::function<bool(std::string_view chunk)>& sink,
                                            const std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>& progress,
                                            const CancelFlag* cancel = nullptr) = 0;
};

}  // namespace orvane
