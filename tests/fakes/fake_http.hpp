// A scripted HTTP client: answers requests from a queue and keeps what was sent.
#pragma once

#include <deque>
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
    answers_.push_back(std::move(response));
  }
  void answer_failure(HttpFailure kind, std::string message) {
    std::lock_guard lock(mutex_);
    answers_.push_back(tl::unexpected(HttpError{kind, std::move(message)}));
  }

  HttpResult<HttpResponse> send(const HttpRequest& request, const CancelFlag* = nullptr) override {
    std::lock_guard lock(mutex_);
    sent.push_back(request);
    if (answers_.empty()) return tl::unexpected(HttpError{HttpFailure::unreachable, "no answer scripted"});
    auto next = std::move(answers_.front());
    answers_.pop_front();
    if (next) next->final_url = request.url;
    return next;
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

 private:
  std::mutex mutex_;
  std::deque<HttpResult<HttpResponse>> answers_;
};

}  // namespace orvane::testing
