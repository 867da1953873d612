#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/loopback_server.hpp"
#include "fakes/raw_socket.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;

using testing::connect_to;
using testing::read_until_closed;
using testing::send_text;

struct Running {
  LoopbackServer server;
  std::thread thread;
  Running(LoopbackServer::Handler handler, LoopbackServerOptions options, LoopbackServer::HeadCheck check = {})
      : server(std::move(handler), options, std::move(check)) {
    EXPECT_TRUE(server.bind(0));
    thread = std::thread([this] { server.run(); });
  }
  ~Running() {
    server.stop();
    thread.join();
  }
};

TEST(LoopbackServer, ClosesAConnectionThatDripsItsHeadWhileAnsweringOthers) {
  LoopbackServerOptions options;
  options.first_head = 300ms;
  options.next_head = 300ms;
  Running r([](HttpRequest& req, Responder res) { res.send(HttpResponse(200, "text/plain", "seen " + req.path)); },
            options);
  int drip = connect_to(r.server.port());
  std::atomic<bool> done{false};
  std::thread dripping([&] {
    (void)::send(drip, "GET /slow HTTP/1.1\r\nHost: x\r\n", 29, MSG_NOSIGNAL);
    while (!done) {
      (void)::send(drip, "X: y\r\n", 6, MSG_NOSIGNAL);
      std::this_thread::sleep_for(50ms);
    }
  });
  // A whole request on another connection is answered meanwhile, and may idle a while after.
  int quick = connect_to(r.server.port());
  const std::string get = "GET /a%20b?q=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::write(quick, get.data(), get.size()), static_cast<ssize_t>(get.size()));
  std::string answer = read_until_closed(quick, 5s);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("seen /a%20b"), std::string::npos) << answer;
  // The dripping one is closed without an answer, though it never went quiet.
  EXPECT_EQ(read_until_closed(drip, 10s), "");
  done = true;
  dripping.join();
  ::close(drip);
  ::close(quick);
}

TEST(LoopbackServer, SendsALaterAnswerInPiecesAndStreams) {
  std::thread later;
  std::shared_ptr<ResponseStream> stream;
  std::atomic<bool> opened{false};
  Running r(
      [&](HttpRequest& req, Responder res) {
        if (req.path == "/stream") {
          HttpResponse streamed;
          streamed.opened = [&](std::shared_ptr<ResponseStream> s) {
            stream = std::move(s);
            opened = true;
          };
          res.send(std::move(streamed));
          return;
        }
        // Answered from another thread, after the handler has returned.
        later = std::thread([res, body = req.body] {
          std::this_thread::sleep_for(20ms);
          HttpResponse out;
          out.body = {std::string_view("<"), body, std::string_view(">")};
          res.send(std::move(out));
          res.send(HttpResponse(500, "text/plain", "only the first answer counts"));
        });
      },
      {});
  int fd = connect_to(r.server.port());
  const std::string post = "POST /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello";
  ASSERT_EQ(::write(fd, post.data(), post.size()), static_cast<ssize_t>(post.size()));
  std::string answer = read_until_closed(fd, 5s);
  later.join();
  ::close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_EQ(answer.substr(answer.size() - 7), "<hello>") << answer;

  int s = connect_to(r.server.port());
  const std::string get = "GET /stream HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::write(s, get.data(), get.size()), static_cast<ssize_t>(get.size()));
  for (int i = 0; i < 500 && !opened; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(opened);
  stream->push("one,");
  stream->push("two");
  stream->close();
  std::string streamed = read_until_closed(s, 5s);
  ::close(s);
  EXPECT_NE(streamed.find("one,"), std::string::npos) << streamed;
  EXPECT_NE(streamed.find("two"), std::string::npos) << streamed;
}

// The head check of these tests: "/refused" is answered at the head, "X-Trusted: yes" proves a request.
HeadVerdict check_head(const HttpRequest& req) {
  HeadVerdict verdict;
  verdict.body_limit = 100u << 20;
  verdict.trusted = req.header("X-Trusted") == "yes";
  if (req.path == "/refused") verdict.answer = HttpResponse(403, "text/plain", "refused at the head");
  return verdict;
}

TEST(LoopbackServer, AnswersAtTheHeadWithoutReadingTheBody) {
  std::atomic<int> handled{0};
  Running r([&](HttpRequest&, Responder res) {
    ++handled;
    res.send(HttpResponse(200, "text/plain", "read"));
  }, {}, check_head);
  constexpr std::size_t kBody = 60u << 20;
  int fd = connect_to(r.server.port());
  ASSERT_TRUE(send_text(fd, "POST /refused HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n"));
  auto pushed = testing::push_body(fd, kBody, 20s);
  std::string answer = read_until_closed(fd, 5s);
  ::close(fd);
  // The server closed long before the body was through: what was sent sits in socket buffers.
  EXPECT_TRUE(pushed.ended);
  EXPECT_LT(pushed.sent, kBody / 2);
  EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 403", 0) == 0) << answer;
  EXPECT_EQ(handled, 0);
  // Without a body the answer at the head leaves the connection open for the next request.
  int again = connect_to(r.server.port());
  ASSERT_TRUE(send_text(again, "GET /refused HTTP/1.1\r\nHost: x\r\n\r\nGET /other HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  std::string both = read_until_closed(again, 5s);
  ::close(again);
  EXPECT_EQ(both.rfind("HTTP/1.1 403", 0), 0u) << both;
  EXPECT_NE(both.find("HTTP/1.1 200"), std::string::npos) << both;
  EXPECT_EQ(handled, 1);
}

TEST(LoopbackServer, ClosesABodyThatDripsPastItsTime) {
  LoopbackServerOptions options;
  options.body_time = 300ms;
  std::atomic<int> handled{0};
  Running r([&](HttpRequest&, Responder res) {
    ++handled;
    res.send(HttpResponse(200, "text/plain", "read"));
  }, options, check_head);
  // Trusted or not, a body has its time; the head arrived whole and in time.
  for (const char* trust : {"no", "yes"}) {
    int drip = connect_to(r.server.port());
    ASSERT_TRUE(send_text(drip, std::string("POST /slow HTTP/1.1\r\nHost: x\r\nX-Trusted: ") + trust +
                                    "\r\nContent-Length: 100\r\n\r\n"));
    std::atomic<bool> done{false};
    std::thread dripping([&] {
      while (!done && send_text(drip, "x")) std::this_thread::sleep_for(50ms);
    });
    EXPECT_EQ(read_until_closed(drip, 10s), "") << trust;
    done = true;
    dripping.join();
    ::close(drip);
  }
  EXPECT_EQ(handled, 0);
}

TEST(LoopbackServer, KeepsRoomForTrustedRequestsWhileStrangersCrowd) {
  LoopbackServerOptions options;
  options.most_strangers = 3;
  Running r([](HttpRequest& req, Responder res) { res.send(HttpResponse(200, "text/plain", "got " + req.body)); },
            options, check_head);
  // Strangers whose bodies are still to come: three are let in, the rest are turned away at once.
  std::vector<int> strangers;
  std::string turned_away;
  for (int i = 0; i < 6; ++i) {
    strangers.push_back(connect_to(r.server.port()));
    ASSERT_TRUE(send_text(strangers.back(), "POST /s HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 4\r\n\r\n"));
    if (i >= 3) turned_away += read_until_closed(strangers.back(), 5s) + "|";
  }
  EXPECT_EQ(turned_away.rfind("HTTP/1.1 503", 0), 0u) << turned_away;
  EXPECT_EQ(std::count(turned_away.begin(), turned_away.end(), '|'), 3);
  EXPECT_EQ(turned_away.find("<open>"), std::string::npos) << turned_away;
  // A trusted request is answered meanwhile.
  int trusted = connect_to(r.server.port());
  ASSERT_TRUE(send_text(trusted, "POST /t HTTP/1.1\r\nHost: x\r\nX-Trusted: yes\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"));
  std::string answer = read_until_closed(trusted, 5s);
  ::close(trusted);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("got ok"), std::string::npos) << answer;
  // Once a stranger is through, the next one finds its room.
  ASSERT_TRUE(send_text(strangers[0], "body"));
  EXPECT_NE(read_until_closed(strangers[0], 5s).find("got body"), std::string::npos);
  int next = connect_to(r.server.port());
  ASSERT_TRUE(send_text(next, "POST /s HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 4\r\n\r\nnext"));
  std::string later = read_until_closed(next, 5s);
  EXPECT_NE(later.find("got next"), std::string::npos) << later;
  ::close(next);
  for (int fd : strangers) ::close(fd);
}

}  // namespace
}  // namespace orvane
