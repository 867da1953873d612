// Helpers for tests of the AI commands: an App whose HTTP client is scripted,
// a stored API key, and Claude replies in the service's shape.
#pragma once

#include <memory>
#include <string>

#include "core/dispatcher.hpp"
#include "fakes/fake_http.hpp"
#include "fakes/test_app.hpp"
#include "settings/settings.hpp"

namespace orvane::testing {

// A Messages reply: optional thinking, then the text in one or more blocks.
inline Json claude_reply(std::vector<std::string> texts, std::string stop_reason = "end_turn", bool thinking = true) {
  Json content = Json::array();
  if (thinking) content.push_back({{"type", "thinking"}, {"thinking", "Let me look at the scheme."}, {"signature", "x"}});
  for (auto& text : texts) content.push_back({{"type", "text"}, {"text", std::move(text)}});
  return Json{{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"}, {"content", content},
              {"stop_reason", stop_reason}};
}
inline std::string claude_answer(const Json& answer) { return claude_reply({answer.dump()}).dump(); }

struct ClaudeFixture {
  TestApp t;
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  Dispatcher d{t.app};

  explicit ClaudeFixture(std::string key = "sk-ant-test-key") {
    t.app.http = http;
    set_key(std::move(key));
  }
  void set_key(std::string key) {
    Settings settings;
    settings.apiKey = std::move(key);
    if (!save_settings(t.app, settings)) throw std::runtime_error("settings not saved");
  }
  Settled call(const std::string& name, Json args) { return TestApp::call(d, name, std::move(args)); }
  // The body of the last request sent, parsed.
  Json last_body() const { return http->sent.empty() ? Json() : Json::parse(http->sent.back().body); }
  std::string last_user() const {
    auto body = last_body();
    return body.is_null() ? std::string() : body["messages"][0]["content"].get<std::string>();
  }
};

}  // namespace orvane::testing
