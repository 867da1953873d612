#include <gtest/gtest.h>

#include "ai/claude.hpp"
#include "fakes/fake_claude.hpp"
#include "fakes/https_server.hpp"
#include "net/curl_http.hpp"
#include "settings/settings.hpp"

namespace orvane {
namespace {

using testing::claude_reply;
using testing::ClaudeFixture;

const Json kSchema = {{"type", "object"}};

Settings with_key(std::string key) {
  Settings settings;
  settings.apiKey = std::move(key);
  return settings;
}

struct Asker {
  ClaudeFixture f;
  Settings settings = with_key("  sk-ant-secret-123 \n");
  Result<Reply> ask(AiTask task = AiTask::Mark) {
    return ask_claude(f.t.app, ClaudeCall{"the system", "the user", kSchema, task, settings});
  }
};

TEST(AskClaude, SendsOneRequestOfTheFixedShape) {
  Asker a;
  a.f.http->answer(200, claude_reply({"{}"}).dump());
  ASSERT_TRUE(a.ask(AiTask::Coach));
  ASSERT_EQ(a.f.http->sent.size(), 1u);
  const auto& sent = a.f.http->sent[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://api.anthropic.com/v1/messages");
  EXPECT_EQ(sent.headers, (HttpHeaders{{"x-api-key", "sk-ant-secret-123"},
                                       {"anthropic-version", "2023-06-01"},
                                       {"content-type", "application/json"}}));
  EXPECT_FALSE(sent.follow_redirects);
  EXPECT_FALSE(sent.allow_plain_http);
  EXPECT_EQ(sent.total_timeout, std::chrono::seconds(150));
  EXPECT_EQ(sent.body.find("sk-ant"), std::string::npos);
  EXPECT_EQ(Json::parse(sent.body), Json::parse(R"({
    "max_tokens": 12000,
    "messages": [{"content": "the user", "role": "user"}],
    "model": "claude-haiku-5-5",
    "output_config": {"effort": "medium", "format": {"schema": {"type": "object"}, "type": "json_schema"}},
    "system": [{"cache_control": {"type": "ephemeral"}, "text": "the system", "type": "text"}],
    "thinking": {"type": "adaptive"}
  })"));
  // Written in alphabetical key order.
  EXPECT_EQ(sent.body.rfind(R"({"max_tokens":12000,"messages":)", 0), 0u);
}

TEST(AskClaude, TaskLimits) {
  for (auto [task, seconds, tokens] : {std::tuple{AiTask::Mark, 90, 8000}, {AiTask::Coach, 150, 12000},
                                      {AiTask::Draft, 180, 16000}}) {
    Asker a;
    a.f.http->answer(200, claude_reply({"1"}).dump());
    ASSERT_TRUE(a.ask(task));
    EXPECT_EQ(max_tokens(task), static_cast<std::uint32_t>(tokens));
    EXPECT_EQ(a.f.last_body()["max_tokens"], tokens);
    const auto& sent = a.f.http->sent[0];
    for (auto limit : {sent.total_timeout, sent.connect_timeout, sent.stall_timeout})
      EXPECT_EQ(limit, std::chrono::seconds(seconds));
  }
}

TEST(AskClaude, BlankKeySendsNothing) {
  for (const char* key : {"", "   ", "\t\u3000\n"}) {
    Asker a;
    a.settings = with_key(key);
    auto r = a.ask();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Sign in (free) to get AI marking, or add your own Anthropic key in Settings \u2192 AI marking.");
    EXPECT_TRUE(a.f.http->sent.empty());
  }
}

TEST(AskClaude, StatusesAndTransportFailures) {
  const std::string wrap = "Claude couldn't answer: ";
  struct Case {
    long status;  // 0: the transport fails with `kind`
    const char* body;
    std::string want;
    HttpFailure kind = HttpFailure::unreachable;
    bool timed_out = false;
  };
  const Case cases[] = {
      {401, R"({"error":{"message":"invalid x-api-key"}})", "your API key was rejected; check it in Settings \u2192 AI marking."},
      {402, R"({"error":{"message":"Your credit balance is too low"}})",
       "the API refused the key (402), maybe out of credit: Your credit balance is too low."},
      {402, R"({"error":{"message":""}})", "the API refused the key (402), maybe out of credit."},
      {402, R"({"error":{"message":7}})", "the API refused the key (402), maybe out of credit."},
      {402, "<html>payment</html>", "the API refused the key (402), maybe out of credit."},
      {403, R"({"error":{"message":"forbidden"}})", "the API refused the key (403), maybe out of credit: forbidden."},
      {429, R"({"error":{"message":"slow down"}})", "rate limited by the API."},
      {500, "", "the API is busy."},
      {503, R"({"error":{"message":"overloaded"}})", "the API is busy."},
      {529, "", "the API is busy."},
      {418, R"({"error":{"message":"I'm a teapot"}})", "the API returned 418: I'm a teapot."},
      {404, "", "the API returned 404."},
      {301, "", "the API returned 301."},
      {0, "", "no internet connection to Claude.", HttpFailure::unreachable},
      {0, "", "no internet connection to Claude.", HttpFailure::refused},
      {0, "", "it took too long to answer.", HttpFailure::unreachable, true},
      // Once the headers are in, a failure reading the body is the client's own text.
      {0, "", "connection reset while reading the body.", HttpFailure::timed_out, true},
      {0, "", "connection reset while reading the body.", HttpFailure::broken},
      {0, "", "connection reset while reading the body.", HttpFailure::too_large},
  };
  for (const auto& c : cases) {
    Asker a;
    if (c.status)
      a.f.http->answer(c.status, c.body);
    else
      a.f.http->answer_failure(c.kind, "connection reset while reading the body", c.timed_out);
    auto r = a.ask();
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error(), wrap + c.want) << c.status << " " << c.body;
    EXPECT_EQ(a.f.http->sent.size(), 1u);
  }
}

TEST(AskClaude, SuccessStatusWithABodyThatIsNotJson) {
  Asker a;
  a.f.http->answer(200, "<html>gateway</html>");
  auto r = a.ask();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Claude couldn't answer: error decoding response body: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("line 1"), std::string::npos) << r.error();
}

TEST(AskClaude, ReplyShapes) {
  const Json object = {{"marks", 3}};
  struct Case {
    AiTask task;
    Json reply;
    std::optional<Json> want;  // nullopt: an error starting with `error`
    std::string error = {};
  };
  const Case cases[] = {
      {AiTask::Mark, claude_reply({"{\"ma", "rks\": 3}"}), object},
      {AiTask::Mark, claude_reply({"\n  {\"marks\": 3}\n\n"}), object},
      {AiTask::Draft, claude_reply({object.dump()}, "refusal"), std::nullopt,
       "The model declined that request. Try a different page."},
      {AiTask::Mark, claude_reply({object.dump()}, "refusal"), std::nullopt,
       "The model wouldn't answer that one. Mark it yourself from the scheme."},
      {AiTask::Coach, claude_reply({object.dump()}, "refusal"), std::nullopt,
       "The model wouldn't coach that one. Mark it yourself from the scheme."},
      {AiTask::Mark, claude_reply({"{"}, "max_tokens"), std::nullopt, "The marking was cut off. Try again."},
      {AiTask::Coach, claude_reply({"{"}, "max_tokens"), std::nullopt, "The coaching was cut off. Try again."},
      {AiTask::Draft, claude_reply({"{"}, "max_tokens"), std::nullopt,
       "The draft was cut off. Try again, or paste a shorter part of the spec."},
      {AiTask::Mark, claude_reply({}), std::nullopt, "The marking came back garbled (parse error at line 1, column 1"},
      {AiTask::Draft, claude_reply({"```json\n{\"marks\": 3}\n```"}), std::nullopt,
       "The marking came back garbled (parse error"},
      {AiTask::Mark, Json{{"content", "{\"marks\": 3}"}}, std::nullopt, "The marking came back garbled ("},
      {AiTask::Mark, Json::array(), std::nullopt, "The marking came back garbled ("},
      // Blocks that are not text, or whose text is not a string, are skipped.
      {AiTask::Mark,
       Json{{"content", {{{"type", "text"}, {"text", 5}}, {{"type", "tool_use"}, {"text", "[1]"}}, {{"type", "text"}, {"text", "[2]"}}}}},
       Json::array({2})},
  };
  for (const auto& c : cases) {
    Asker a;
    a.f.http->answer(200, c.reply.dump());
    auto r = a.ask(c.task);
    if (c.want) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(Json(*r), *c.want);
    } else {
      ASSERT_FALSE(r) << c.reply;
      EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
    }
  }
  // The garbled sentence closes with the parser's place and the advice.
  Asker a;
  a.f.http->answer(200, claude_reply({"not json"}).dump());
  auto r = a.ask();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("column"), std::string::npos);
  EXPECT_EQ(r.error().substr(r.error().size() - 13), "). Try again.");
}

TEST(AskClaude, KeepsTheModelsKeyOrder) {
  Asker a;
  a.f.http->answer(200, claude_reply({R"({"topics":[],"name":"x"})"}).dump());
  auto r = a.ask(AiTask::Draft);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), R"({"topics":[],"name":"x"})");
}

TEST(AskClaude, TheKeyNeverComesBackInAnError) {
  Asker a;
  a.f.http->answer(400, R"({"error":{"message":"bad key sk-ant-secret-123 in header"}})");
  auto r = a.ask();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().find("sk-ant-secret-123"), std::string::npos) << r.error();
  EXPECT_EQ(r.error(), "Claude couldn't answer: the API returned 400: bad key (key hidden) in header.");
}

TEST(AskClaude, EndpointIsASeam) {
  Asker a;
  a.f.http->answer(200, claude_reply({"true"}).dump());
  ClaudeEndpoint endpoint;
  endpoint.base = "http://127.0.0.1:8123";
  endpoint.timeouts = {std::chrono::milliseconds(200), std::chrono::milliseconds(300), std::chrono::milliseconds(400)};
  endpoint.allow_plain_http = true;
  ASSERT_TRUE(ask_claude(a.f.t.app, ClaudeCall{"s", "u", kSchema, AiTask::Draft, a.settings}, endpoint));
  EXPECT_EQ(a.f.http->sent[0].url, "http://127.0.0.1:8123/v1/messages");
  EXPECT_EQ(a.f.http->sent[0].total_timeout, std::chrono::milliseconds(400));
  EXPECT_TRUE(a.f.http->sent[0].allow_plain_http);
}

// The same request and replies over a real connection: the production client
// against a loopback server that plays Claude.
struct OverTheWire {
  testing::TestHttpsServer server;
  ClaudeFixture f;
  Settings settings = with_key(" sk-ant-wire-key ");
  ClaudeEndpoint endpoint;
  explicit OverTheWire(std::string base = {}) {
    f.t.app.http = std::make_shared<CurlHttpClient>(CurlHttpOptions{server.root_pem()});
    endpoint.base = base.empty() ? server.url("") : base;
    endpoint.timeouts = {std::chrono::milliseconds(400), std::chrono::milliseconds(400), std::chrono::milliseconds(400)};
  }
  Result<Reply> ask(AiTask task = AiTask::Mark) {
    return ask_claude(f.t.app, ClaudeCall{"the system", "the user", kSchema, task, settings}, endpoint);
  }
};

TEST(AskClaudeOverTheWire, SendsTheKeyOnlyInItsHeader) {
  OverTheWire w;
  w.server.on("/v1/messages", 200, claude_reply({"{\"a\":", "[1, 2]}"}).dump());
  auto r = w.ask(AiTask::Draft);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(Json(*r), Json({{"a", {1, 2}}}));
  auto received = w.server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].path, "/v1/messages");
  EXPECT_EQ(received[0].header("x-api-key"), "sk-ant-wire-key");
  EXPECT_EQ(received[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(received[0].header("content-type"), "application/json");
  EXPECT_EQ(received[0].body, claude_body(ClaudeCall{"the system", "the user", kSchema, AiTask::Draft, w.settings}).dump());
  EXPECT_EQ(received[0].body.find("sk-ant"), std::string::npos);
}

TEST(AskClaudeOverTheWire, RepliesStatusesAndBreakdowns) {
  using testing::ScriptedAnswer;
  const std::string wrap = "Claude couldn't answer: ";
  struct Case {
    ScriptedAnswer answer;
    std::string want;
  };
  const std::string reply = claude_reply({"{}"}).dump();
  const std::vector<Case> cases = {
      {{200, claude_reply({"{}"}, "refusal").dump()}, "The model wouldn't answer that one. Mark it yourself from the scheme."},
      {{200, claude_reply({"{"}, "max_tokens").dump()}, "The marking was cut off. Try again."},
      {{401, R"({"error":{"message":"invalid x-api-key"}})"}, wrap + "your API key was rejected; check it in Settings \u2192 AI marking."},
      {{402, R"({"error":{"message":"Your credit balance is too low"}})"},
       wrap + "the API refused the key (402), maybe out of credit: Your credit balance is too low."},
      {{402, "Payment required", "text/plain"}, wrap + "the API refused the key (402), maybe out of credit."},
      {{418, R"({"error":{"message":"I'm a teapot"}})"}, wrap + "the API returned 418: I'm a teapot."},
      {{429, "{}"}, wrap + "rate limited by the API."},
      {{529, R"({"error":{"message":"Overloaded"}})"}, wrap + "the API is busy."},
      {{307, "", "text/plain", {{"location", "https://elsewhere.example/v1/messages"}}}, wrap + "the API returned 307."},
      {{200, "<html>proxy</html>", "text/html"}, wrap + "error decoding response body: "},
      {{200, reply, "application/json", {}, std::chrono::seconds(3)}, wrap + "it took too long to answer."},
      // A body that stalls or breaks off after the headers: the client's own account.
      {{200, reply, "application/json", {}, std::chrono::milliseconds(0), 5}, wrap},
      {{200, reply, "application/json", {}, std::chrono::milliseconds(0), std::nullopt, 5}, wrap},
  };
  for (const auto& c : cases) {
    OverTheWire w;
    w.server.on("/v1/messages", c.answer);
    auto r = w.ask();
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().rfind(c.want, 0), 0u) << r.error();
    EXPECT_EQ(r.error().find(".."), std::string::npos) << r.error();
    if (c.want == wrap) {
      EXPECT_GT(r.error().size(), wrap.size() + 1);
      EXPECT_EQ(r.error().find("no internet"), std::string::npos) << r.error();
      EXPECT_EQ(r.error().find("too long"), std::string::npos) << r.error();
    }
    EXPECT_EQ(w.server.received().size(), 1u) << c.want;  // one request, never retried nor redirected
  }
  OverTheWire closed("https://127.0.0.1:" + std::to_string(testing::closed_port()));
  auto r = closed.ask();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), wrap + "no internet connection to Claude.");
}

}  // namespace
}  // namespace orvane
