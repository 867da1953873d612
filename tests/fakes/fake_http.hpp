// A scripted HTTP client: answers requests from a queue and keeps what was sent.
// Names can be given numeric addresses; a request with an address check then
// has each address it would connect to (the name's, or a scripted answer's
// redirect hops) checked first, and is refused before it "connects".
#pragma once

#include <deque>
#include <map>
#include <mutex>

#include "core/http.hpp"

namespace orvane::testing {

class FakeHttpClient final : public HttpClient {
 public:
  // Queues the next answer (or failure).
  void answer(long status, std::string body, HttpHeaders headers = {}) {
    std::lock_guard lock(mutex_);
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    answers_.push_back(Scripted{std::move(response), {}});
  }
  void answer_failure(HttpFailure kind, std::string message, bool timed_out = false) {
    std::lock_guard lock(mutex_);
    answers_.push_back(Scripted{tl::unexpected(HttpError{kind, std::move(message), timed_out}), {}});
  }
  // Queues an answer reached through these connections in turn (a redirect chain, by numeric address).
  void answer_via(std::vector<std::string> addresses, long status, std::string body) {
    answer(status, std::move(body));
    std::lock_guard lock(mutex_);
    answers_.back().addresses = std::move(addresses);
  }
  // The numeric address a host name stands for.
  void resolve(std::string host, std::string address) {
    std::lock_guard lock(mutex_);
    addresses_[std::move(host)] = std::move(address);
  }

  HttpResult<HttpResponse> send(const HttpRequest& request, const CancelFlag* = nullptr) override {
    std::lock_guard lock(mutex_);
    sent.push_back(request);
    if (answers_.empty()) return tl::unexpected(HttpError{HttpFailure::unreachable, "no answer scripted"});
    auto next = std::move(answers_.front());
    answers_.pop_front();
    if (request.allow_address) {
      auto addresses = next.addresses;
      if (addresses.empty()) {
        auto found = addresses_.find(host_of(request.url));
        if (found != addresses_.end()) addresses.push_back(found->second);
      }
      for (const auto& address : addresses)
        if (!request.allow_address(address))
          return tl::unexpected(HttpError{HttpFailure::refused, "connection to " + address + " refused"});
    }
    ++opened;
    if (next.result) next.result->final_url = request.url;
    return next.result;
  }

  HttpResult<HttpResponse> download(const HttpRequest& request, const std::function<bool(std::string_view)>& sink,
                                    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress,
                                    const CancelFlag* cancel = nullptr) override {
    auto response = send(request, cancel);
    if (!response) return response;
    if (request.on_head && !request.on_head(response->status, response->headers))
      return tl::unexpected(HttpError{HttpFailure::cancelled, "cancelled"});
    std::string body = std::move(response->body);
    response->body.clear();
    if (progress) progress(0, body.size());
    if (!sink(body)) return tl::unexpected(HttpError{HttpFailure::cancelled, "cancelled"});
    if (progress) progress(body.size(), body.size());
    return response;
  }

  std::vector<HttpRequest> sent;
  // Requests that got past the address check and were answered.
  int opened = 0;

 private:
  struct Scripted {
    HttpResult<HttpResponse> result;
    std::vector<std::string> addresses;
  };
  static std::string host_of(const std::string& url) {
    auto start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    auto end = url.find_first_of(":/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  std::mutex mutex_;
  std::deque<Scripted> answers_;
  std::map<std::string, std::string> addresses_;
};

}  // namespace orvane::testing
