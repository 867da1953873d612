// The production HTTP client: every outgoing request of the back end runs
// through libcurl here. Addresses must be https (redirects included) unless a
// request allows plain http; TLS verification is always on; connection, stall
// and size limits come from each request; a header's value is never logged
// nor placed in an error.
#pragma once

#include <memory>
#include <string>

#include "core/http.hpp"

namespace orvane {

struct CurlHttpOptions {
  // Root certificates (PEM) trusted beside the system's own, for a test server's authority.
  std::string extra_root_pem;
};

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(CurlHttpOptions options = {});
  HttpResult<HttpResponse> send(const HttpRequest& request, const CancelFlag* cancel = nullptr) override;
  // A body whose status is outside 200 to 299 is read into the response's body instead of the sink.
  HttpResult<HttpResponse> download(const HttpRequest& request,
                                    const std::function<bool(std::string_view chunk)>& sink,
                                    const std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>& progress,
                                    const CancelFlag* cancel = nullptr) override;

 private:
  CurlHttpOptions options_;
};

// The client of the running program.
std::shared_ptr<HttpClient> make_http_client();

}  // namespace orvane
