#include <gtest/gtest.h>

#include "fakes/https_server.hpp"
#include "net/curl_http.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::closed_port;
using testing::ScriptedAnswer;
using testing::TestHttpsServer;

HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

class NetTest : public ::testing::Test {
 protected:
  TestHttpsServer server;
  CurlHttpClient client{CurlHttpOptions{server.root_pem()}};
};

TEST_F(NetTest, ReadsStatusHeadersAndBodyAndSendsTheRequestAsGiven) {
  server.on("/a", ScriptedAnswer{201, "{\"ok\":true}", "application/json", {{"X-Thing", "value"}}});
  HttpRequest request = get(server.url("/a"));
  request.method = "POST";
  request.body = "payload";
  request.headers = {{"Accept", "application/json"}, {"x-api-key", "k-123"}};
  auto response = client.send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "{\"ok\":true}");
  EXPECT_EQ(response->header("x-thing"), "value");
  EXPECT_EQ(response->header("content-type"), "application/json");
  EXPECT_EQ(response->final_url, server.url("/a"));
  auto seen = server.received().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, "payload");
  EXPECT_EQ(seen.header("accept"), "application/json");
  EXPECT_EQ(seen.header("x-api-key"), "k-123");
}

TEST_F(NetTest, AnyStatusIsAnAnswer) {
  server.on("/gone", 404, "nope");
  auto response = client.send(get(server.url("/gone")));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->body, "nope");
}

TEST_F(NetTest, PlainHttpIsRefusedUnlessTheRequestAllowsIt) {
  int port = closed_port();
  std::string address = "http://127.0.0.1:" + std::to_string(port) + "/x";
  auto refused = client.send(get(address));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpFailure::refused);
  for (const char* other : {"ftp://127.0.0.1/x", "file:///etc/passwd", "not an address"}) {
    auto result = client.send(get(other));
    ASSERT_FALSE(result) << other;
    EXPECT_EQ(result.error().kind, HttpFailure::refused) << other;
  }
  HttpRequest allowed = get(address);
  allowed.allow_plain_http = true;
  auto reached = client.send(allowed);
  ASSERT_FALSE(reached);
  EXPECT_EQ(reached.error().kind, HttpFailure::unreachable);
}

TEST_F(NetTest, AServerOutsideTheTrustedRootsIsNotReached) {
  server.on("/a", 200, "secret page");
  CurlHttpClient stranger;
  auto result = stranger.send(get(server.url("/a")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpFailure::unreachable);
}

TEST_F(NetTest, FollowsRedirectsButNeverToPlainHttp) {
  server.on("/old", ScriptedAnswer{302, "", "text/plain", {{"Location", "/new"}}});
  server.on("/new", 200, "here");
  auto followed = client.send(get(server.url("/old")));
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->body, "here");
  EXPECT_EQ(followed->final_url, server.url("/new"));

  HttpRequest not_followed = get(server.url("/old"));
  not_followed.follow_redirects = false;
  auto as_is = client.send(not_followed);
  ASSERT_TRUE(as_is);
  EXPECT_EQ(as_is->status, 302);
  EXPECT_EQ(as_is->header("location"), "/new");

  std::string plain = "http://127.0.0.1:" + std::to_string(closed_port()) + "/new";
  server.on("/down", ScriptedAnswer{301, "", "text/plain", {{"Location", plain}}});
  auto refused = client.send(get(server.url("/down")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpFailure::refused);
  // A caller that allows plain http follows it (here to nothing listening).
  HttpRequest plain_allowed = get(server.url("/down"));
  plain_allowed.allow_plain_http = true;
  auto followed_down = client.send(plain_allowed);
  ASSERT_FALSE(followed_down);
  EXPECT_EQ(followed_down.error().kind, HttpFailure::unreachable);

  server.on("/loop", ScriptedAnswer{302, "", "text/plain", {{"Location", "/loop"}}});
  HttpRequest loop = get(server.url("/loop"));
  loop.max_redirects = 3;
  auto looped = client.send(loop);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind, HttpFailure::broken);
  EXPECT_EQ(server.hits("/loop"), 4u);
}

TEST_F(NetTest, AnAddressTheCallerRefusesIsNeverConnected) {
  server.on("/a", 200, "hello");
  std::vector<std::string> asked;
  HttpRequest request = get(server.url("/a"));
  request.allow_address = [&](std::string_view address) {
    asked.emplace_back(address);
    return address != "127.0.0.1";
  };
  auto result = client.send(request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpFailure::refused);
  EXPECT_EQ(asked, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(server.hits("/a"), 0u);
  request.allow_address = [](std::string_view) { return true; };
  EXPECT_TRUE(client.send(request));
}

TEST_F(NetTest, TheHeadArrivesBeforeTheBody) {
  server.on("/old", ScriptedAnswer{301, "", "text/plain", {{"Location", "/file"}}});
  server.on("/file", ScriptedAnswer{200, "body bytes", "application/octet-stream", {{"X-Size", "10"}}});
  for (bool accept : {true, false}) {
    std::vector<std::string> events;
    HttpRequest request = get(server.url("/old"));
    request.on_head = [&](long status, const HttpHeaders& headers) {
      std::string size;
      for (const auto& [name, value] : headers)
        if (name == "x-size") size = value;
      events.push_back("head " + std::to_string(status) + " " + size);
      return accept;
    };
    auto response = client.download(
        request,
        [&](std::string_view chunk) {
          events.push_back("body " + std::string(chunk));
          return true;
        },
        nullptr);
    if (accept) {
      ASSERT_TRUE(response) << response.error().message;
      EXPECT_EQ(events, (std::vector<std::string>{"head 200 10", "body body bytes"}));
    } else {
      ASSERT_FALSE(response);
      EXPECT_EQ(response.error().kind, HttpFailure::cancelled);
      EXPECT_EQ(events, std::vector<std::string>{"head 200 10"});
    }
  }
}

TEST(NetRedirect, KeysStayBehindWhenARedirectLeavesTheOrigin) {
  TestHttpsServer first;
  TestHttpsServer second;
  CurlHttpClient client{CurlHttpOptions{first.root_pem() + second.root_pem()}};
  first.on("/start", ScriptedAnswer{307, "", "text/plain", {{"Location", second.url("/end")}}});
  second.on("/end", 200, "done");
  HttpRequest request = get(first.url("/start"));
  request.headers = {{"x-api-key", "k-123"}, {"Authorization", "Bearer t"}, {"Accept", "text/plain"}};
  auto response = client.send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->body, "done");
  EXPECT_EQ(first.received().at(0).header("x-api-key"), "k-123");
  auto seen = second.received().at(0);
  EXPECT_EQ(seen.header("x-api-key"), std::nullopt);
  EXPECT_EQ(seen.header("authorization"), std::nullopt);
  EXPECT_EQ(seen.header("accept"), "text/plain");
}

TEST_F(NetTest, TellsCouldNotReachFromABreakOff) {
  server.on("/slow", ScriptedAnswer{200, "late", "text/plain", {}, 5s});
  server.on("/stall", ScriptedAnswer{200, std::string(1000, 'x'), "text/plain", {}, 0ms, 10});
  server.on("/cut", ScriptedAnswer{200, std::string(1000, 'x'), "text/plain", {}, 0ms, std::nullopt, 10});
  struct Case {
    std::string url;
    HttpFailure kind;
    bool timed_out = false;
  };
  std::vector<Case> cases = {
      {"https://127.0.0.1:" + std::to_string(closed_port()) + "/", HttpFailure::unreachable},
      {server.url("/slow"), HttpFailure::unreachable, true},
      {server.url("/stall"), HttpFailure::timed_out, true},
      {server.url("/cut"), HttpFailure::broken},
  };
  for (const auto& c : cases) {
    HttpRequest request = get(c.url);
    // Long enough that a busy machine's TLS handshake never counts as a stall.
    request.stall_timeout = 1500ms;
    request.headers = {{"x-api-key", "sk-never-shown"}};
    auto result = client.send(request);
    ASSERT_FALSE(result) << c.url;
    EXPECT_EQ(result.error().kind, c.kind) << c.url << ": " << result.error().message;
    EXPECT_EQ(result.error().timed_out, c.timed_out) << c.url;
    EXPECT_FALSE(result.error().message.empty());
    EXPECT_EQ(result.error().message.find("sk-never-shown"), std::string::npos);
  }
}

TEST_F(NetTest, ABodyOverTheCapFails) {
  server.on("/big", 200, std::string(5000, 'x'));
  for (bool stream : {false, true}) {
    HttpRequest request = get(server.url("/big"));
    request.max_body = 4999;
    auto result = stream ? client.download(request, [](std::string_view) { return true; }, nullptr)
                         : client.send(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpFailure::too_large);
  }
  HttpRequest exact = get(server.url("/big"));
  exact.max_body = 5000;
  EXPECT_TRUE(client.send(exact));
}

TEST_F(NetTest, DownloadsStreamTheBodyWithProgress) {
  std::string body;
  for (int i = 0; i < 200'000; ++i) body += static_cast<char>('a' + i % 26);
  server.on("/file", ScriptedAnswer{200, body, "application/octet-stream"});
  std::string got;
  std::uint64_t last_done = 0;
  std::optional<std::uint64_t> last_total;
  auto response = client.download(
      get(server.url("/file")),
      [&](std::string_view chunk) {
        got.append(chunk);
        return true;
      },
      [&](std::uint64_t done, std::optional<std::uint64_t> total) {
        EXPECT_GE(done, last_done);
        last_done = done;
        last_total = total;
      });
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->body.empty());
  EXPECT_EQ(got, body);
  EXPECT_EQ(last_done, body.size());
  EXPECT_EQ(last_total, body.size());
}

TEST_F(NetTest, AnErrorAnswerToADownloadStaysOutOfTheSink) {
  server.on("/file", 500, "server error page");
  bool sunk = false;
  auto response = client.download(
      get(server.url("/file")),
      [&](std::string_view) {
        sunk = true;
        return true;
      },
      nullptr);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 500);
  EXPECT_EQ(response->body, "server error page");
  EXPECT_FALSE(sunk);
}

TEST_F(NetTest, CancellingStopsTheRequest) {
  server.on("/file", 200, std::string(100'000, 'x'));
  CancelFlag cancel{true};
  auto before = client.send(get(server.url("/file")), &cancel);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().kind, HttpFailure::cancelled);

  auto by_sink = client.download(get(server.url("/file")), [](std::string_view) { return false; }, nullptr);
  ASSERT_FALSE(by_sink);
  EXPECT_EQ(by_sink.error().kind, HttpFailure::cancelled);

  // A flag set while the answer stalls stops it without waiting for the stall time.
  server.on("/stall", ScriptedAnswer{200, std::string(1000, 'x'), "text/plain", {}, 0ms, 10});
  CancelFlag later{false};
  HttpRequest request = get(server.url("/stall"));
  request.stall_timeout = 60s;
  std::thread setter([&] {
    while (server.hits("/stall") == 0) std::this_thread::yield();
    later = true;
  });
  auto during = client.send(request, &later);
  setter.join();
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error().kind, HttpFailure::cancelled);
}

TEST_F(NetTest, AHeaderThatWouldSplitTheRequestIsRefused) {
  HttpRequest request = get(server.url("/a"));
  request.headers = {{"x-api-key", "k\r\nX-Injected: 1"}};
  auto result = client.send(request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpFailure::refused);
  EXPECT_EQ(result.error().message.find("Injected"), std::string::npos);
  EXPECT_EQ(server.hits("/a"), 0u);
}

}  // namespace
}  // namespace orvane
