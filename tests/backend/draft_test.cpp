#include <gtest/gtest.h>

#include "core/text.hpp"
#include "draft/draft.hpp"
#include "fakes/fake_claude.hpp"
#include "fakes/https_server.hpp"
#include "net/curl_http.hpp"

namespace orvane {
namespace {

using testing::claude_answer;
using testing::ClaudeFixture;

const char* const kLocal = "That address is on this machine or your local network, so there is nothing public to read there.";
const char* const kNotWeb = "That does not look like a web address \u2014 it needs to start with https://";
const char* const kAlmostNone =
    "There was almost no readable text on that page. If it is a PDF or needs a login, copy the spec text and paste it "
    "in instead.";
const char* const kNoTopics = "No topics came back. Try a page that actually lists the syllabus content.";

// A page with enough readable text.
std::string page(std::string extra = "") {
  return "<html><head><title>Spec</title></head><body><p>" + std::string(450, 'w') + "</p>" + extra + "</body></html>";
}

Json topic() {
  return {{"code", "1.1"}, {"title", "Maps"}, {"hours", 2}, {"objectives", {"Read maps"}}, {"watch", "Scale."}};
}

struct Drafter : ClaudeFixture {
  explicit Drafter(std::string key = "sk-ant-test-key") : ClaudeFixture(std::move(key)) { register_draft_commands(d); }
  testing::Settled draft(std::string name, std::string url, std::string text) {
    return call("draft_subject", {{"name", name}, {"url", url}, {"text", text}});
  }
  testing::Settled spec(std::string url) { return call("spec_text", {{"url", url}}); }
};

TEST(PageReader, SchemeAndHostTable) {
  struct Case {
    const char* url;
    const char* want;  // nullptr: fetched
  };
  const Case cases[] = {
      {"  https://www.example.org/spec  ", nullptr},
      {"http://example.org", nullptr},
      {"HTTPS://www.example.org/spec", kNotWeb},
      {"ftp://example.org/spec", kNotWeb},
      {"www.example.org/spec", kNotWeb},
      {"https://LOCALHOST:8080/x", kLocal},
      {"https://docs.localhost/x", kLocal},
      {"https://me@192.168.1.5/spec", kLocal},
      {"https://172.20.0.1/", kLocal},
      {"https://172.+16.0.1/", kLocal},
      {"https://169.254.1.1/", kLocal},
      {"https://10.1.2.3/", kLocal},
      {"https://127.0.0.1:5000/", kLocal},
      {"http://0.0.0.0/", kLocal},
      {"https://intranet/spec", kLocal},
      {"https://[::1]:8080/", kLocal},
      {"https://172.32.0.1/", nullptr},
      {"https://172.15.0.1/", nullptr},
      {"https://example.org:443/a?b#c", nullptr},
  };
  for (const auto& c : cases) {
    Drafter f;
    f.http->answer(200, page());
    auto r = f.spec(c.url);
    if (c.want) {
      EXPECT_EQ(r.value, c.want) << c.url;
      EXPECT_TRUE(f.http->sent.empty()) << c.url;
    } else {
      EXPECT_TRUE(r.ok) << c.url << " " << r.value;
      ASSERT_EQ(f.http->sent.size(), 1u);
      EXPECT_EQ(f.http->sent[0].url, std::string(trim(c.url)));
    }
  }
  EXPECT_EQ(draft::host_of("https://u:p@Exam.Board.ORG:8443/path@x"), "exam.board.org");
}

TEST(PageReader, ChecksTheAddressItConnectsTo) {
  struct Case {
    std::vector<std::string> hops;  // empty: the name's own address
    const char* resolved;
    bool fetched;
  };
  const Case cases[] = {
      {{}, "127.0.0.1", false},
      {{}, "10.0.0.7", false},
      {{}, "::ffff:192.168.0.1", false},
      {{}, "fd00::1", false},
      {{}, "93.184.216.34", true},
      {{"93.184.216.34", "169.254.169.254"}, nullptr, false},
      {{"93.184.216.34", "2606:4700::1111"}, nullptr, true},
  };
  for (const auto& c : cases) {
    Drafter f;
    if (c.resolved) f.http->resolve("specs.example.org", c.resolved);
    if (c.hops.empty())
      f.http->answer(200, page());
    else
      f.http->answer_via(c.hops, 200, page());
    auto r = f.spec("https://specs.example.org/gcse");
    EXPECT_EQ(f.http->opened, c.fetched ? 1 : 0) << (c.resolved ? c.resolved : c.hops.back());
    if (c.fetched)
      EXPECT_TRUE(r.ok) << r.value;
    else
      EXPECT_EQ(r.value, kLocal);
  }
  Drafter f;
  f.http->answer(200, page());
  ASSERT_TRUE(f.spec("http://specs.example.org/gcse").ok);
  const auto& sent = f.http->sent[0];
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.headers, (HttpHeaders{{"user-agent", "OrvaneStudyPlanner/1.0"}}));
  EXPECT_TRUE(sent.follow_redirects);
  EXPECT_EQ(sent.max_redirects, 5);
  EXPECT_TRUE(sent.allow_plain_http);
  EXPECT_FALSE(sent.use_proxy);
  EXPECT_EQ(sent.total_timeout, std::chrono::seconds(60));
  EXPECT_EQ(sent.max_body, draft::kPageBodyLimit);
  EXPECT_TRUE(sent.allow_address);
}

// With the production client: addresses that read as public but reach this
// machine are refused before any connection opens.
TEST(PageReader, RealClientRefusesLoopbackBeforeConnecting) {
  testing::TestHttpsServer server;
  server.on("/spec", 200, page());
  Drafter f;
  f.t.app.http = std::make_shared<CurlHttpClient>(CurlHttpOptions{server.root_pem()});
  const std::string origin = server.url("");
  const std::string at = origin.substr(origin.rfind(':'));  // ":<port>"
  // Each passes the check by text, so only the address connected to can refuse it.
  for (const std::string host : {"0x7f.0.0.1", "0177.0.0.1", "0x7f.1"}) {
    ASSERT_FALSE(draft::is_local_host_text(draft::host_of("https://" + host + at)));
    auto r = f.spec("https://" + host + at + "/spec");
    EXPECT_EQ(r.value, kLocal) << host;
  }
  EXPECT_EQ(server.hits("/spec"), 0u);
}

TEST(PageReader, AddressRanges) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"93.184.216.34", true},     {"8.8.8.8", true},          {"172.32.0.1", true},
      {"100.128.0.1", true},       {"2606:4700::1111", true},  {"::ffff:8.8.8.8", true},
      {"[2001:db8::1]", true},     {"127.0.0.1", false},       {"127.255.0.9", false},
      {"0.0.0.0", false},          {"10.0.0.1", false},        {"172.16.0.1", false},
      {"172.31.255.255", false},   {"192.168.1.1", false},     {"169.254.169.254", false},
      {"100.64.0.1", false},       {"100.127.255.254", false}, {"224.0.0.251", false},
      {"239.255.255.250", false},  {"255.255.255.255", false}, {"::1", false},
      {"::", false},               {"[::1]", false},           {"fe80::1%eth0", false},
      {"febf::1", false},          {"fc00::1", false},         {"fdff:ffff::1", false},
      {"ff02::1", false},          {"::ffff:127.0.0.1", false}, {"::ffff:10.1.1.1", false},
      {"::127.0.0.1", false},      {"localhost", false},       {"", false},
      {"1.2.3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(draft::is_public_address(c.address), c.allowed) << c.address;
}

TEST(PageReader, ReadableText) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"<p>a</p><p>b</p>", "a b"},
      {"<p>a &amp; b</p>", "a &amp; b"},
      {"<script>var x = '<p>no</p>';</script>kept<style>p { color: red }</style>", "kept"},
      {"<SCRIPT type=x>hidden</Script >still hidden</script>after", "after"},
      {"before<script>never closed", "before"},
      {"<STYLE>x</STYLE>y", "y"},
      {"a>b", "a b"},
      {"<p class=\"x\">caf\u00e9</P>\n\n\t<br/>\u00a0end", "caf\u00e9 end"},
      {"<scripted>a</scripted>", ""},
      {"no tags at all", "no tags at all"},
      {"open <b", "open"},
  };
  for (const auto& c : cases) EXPECT_EQ(draft::readable_text(c.html), c.text) << c.html;
}

TEST(PageReader, StatusesFailuresAndLimits) {
  struct Case {
    long status;  // 0: transport failure of `kind`
    std::string body;
    std::string want;  // empty: succeeds
    HttpFailure kind = HttpFailure::unreachable;
  };
  const std::string filler(399, 'a');
  const Case cases[] = {
      {404, page(), "That page returned 404. If it needs a login, paste the text instead."},
      {302, "", "That page returned 302. If it needs a login, paste the text instead."},
      {0, "", "Could not open that page: Could not resolve host", HttpFailure::unreachable},
      {0, "", "Could not open that page: Could not resolve host", HttpFailure::refused},
      {0, "", "Could not read that page: Could not resolve host", HttpFailure::broken},
      {0, "", "Could not read that page: Could not resolve host", HttpFailure::too_large},
      {200, "<script>" + std::string(900, 's') + "</script><style>" + std::string(900, 'c') + "</style>", kAlmostNone},
      {200, "<p>" + filler + "</p>", kAlmostNone},
      {200, "<p>" + filler + "b</p>", ""},
  };
  for (const auto& c : cases) {
    Drafter f;
    if (c.status)
      f.http->answer(c.status, c.body);
    else
      f.http->answer_failure(c.kind, "Could not resolve host");
    auto r = f.spec("https://www.example.org/spec");
    if (c.want.empty())
      EXPECT_TRUE(r.ok) << r.value;
    else
      EXPECT_EQ(r.value, c.want);
  }
  // Invalid bytes read as the replacement character; the text is cut by characters.
  Drafter f;
  f.http->answer(200, "<p>\xff" + std::string(59'998, 'x') + "\U0001F600\U0001F600</p>");
  auto r = f.spec("https://www.example.org/spec");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, "\ufffd" + std::string(59'998, 'x') + "\U0001F600");
}

TEST(DraftSubject, ChecksTheKeyFirstThenTheName) {
  struct Case {
    const char* key;
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {" ", " ", "Sign in (free) to get AI marking, or add your own Anthropic key in Settings \u2192 AI marking."},
      {"sk-ant-test-key", " \n", "Give the subject a name first."},
  };
  for (const auto& c : cases) {
    Drafter f(c.key);
    EXPECT_EQ(f.draft(c.name, "ftp://nowhere", "").value, c.want);
    EXPECT_TRUE(f.http->sent.empty());
  }
  Drafter f;
  EXPECT_EQ(f.draft("Geography", "  ", "   ").value, kNotWeb);
  EXPECT_EQ(f.draft("Geography", "https://localhost/", "").value, kLocal);
  EXPECT_EQ(f.call("draft_subject", {{"name", "Geography"}, {"url", ""}}).value,
            "invalid args `text` for command `draft_subject`: command draft_subject missing required key text");
  EXPECT_TRUE(f.http->sent.empty());
}

TEST(DraftSubject, PastedTextWinsAndIsCut) {
  Drafter f;
  f.http->answer(200, claude_answer({{"name", "Geog"}, {"full", "F"}, {"sections", {"s"}}, {"topics", {topic()}}}));
  const std::string text = "\n " + std::string(59'999, 't') + "\u00e9\u00e9 ";
  auto r = f.draft("  Geography ", "https://www.example.org/spec", text);
  ASSERT_TRUE(r.ok) << r.value;
  ASSERT_EQ(f.http->sent.size(), 1u);  // only the Claude request, no page
  EXPECT_EQ(f.http->sent[0].url, "https://api.anthropic.com/v1/messages");
  EXPECT_EQ(f.last_user(), "Draft the subject \"Geography\" from this specification.\n\n<specification>\n" +
                               std::string(59'999, 't') + "\u00e9\n</specification>");
  auto body = f.last_body();
  EXPECT_EQ(body["max_tokens"], 16000);
  EXPECT_EQ(body["output_config"]["format"]["schema"], draft::schema());
  EXPECT_EQ(draft::schema()["properties"]["topics"]["items"]["required"],
            Json({"code", "hours", "objectives", "title", "watch"}));
  EXPECT_EQ(r.value["name"], "Geog");
}

TEST(DraftSubject, ReadsThePageWithoutText) {
  Drafter f;
  f.http->answer(200, page());
  f.http->answer(200, claude_answer({{"topics", {topic()}}}));
  auto r = f.draft("History", " https://www.example.org/spec ", "");
  ASSERT_TRUE(r.ok) << r.value;
  ASSERT_EQ(f.http->sent.size(), 2u);
  EXPECT_EQ(f.http->sent[0].url, "https://www.example.org/spec");
  EXPECT_NE(f.last_user().find("<specification>\nSpec " + std::string(450, 'w') + "\n</specification>"),
            std::string::npos);
  Drafter g;
  g.http->answer(404, "");
  EXPECT_EQ(g.draft("History", "https://www.example.org/spec", "").value,
            "That page returned 404. If it needs a login, paste the text instead.");
}

TEST(DraftSubject, Fallbacks) {
  struct Case {
    Json answer;
    Json want;  // a string: the error
  };
  const Json topics = {topic()};
  const Case cases[] = {
      {{{"name", ""}, {"topics", topics}}, {{"name", "Geography"}, {"topics", topics}}},
      {{{"name", "  "}, {"topics", topics}}, {{"name", "Geography"}, {"topics", topics}}},
      {{{"name", 4}, {"topics", topics}}, {{"name", "Geography"}, {"topics", topics}}},
      {{{"topics", topics}}, {{"topics", topics}, {"name", "Geography"}}},
      {{{"name", " Geog "}, {"topics", topics}, {"extra", 1}}, {{"name", " Geog "}, {"topics", topics}, {"extra", 1}}},
      {{{"name", "Geog"}}, kNoTopics},
      {{{"name", "Geog"}, {"topics", Json::array()}}, kNoTopics},
      {{{"name", "Geog"}, {"topics", "1.1 Maps"}}, kNoTopics},
      {Json::array({topic()}), kNoTopics},
  };
  for (const auto& c : cases) {
    Drafter f;
    f.http->answer(200, claude_answer(c.answer));
    auto r = f.draft(" Geography ", "", "the specification text");
    if (c.want.is_string()) {
      EXPECT_EQ(r.value, c.want);
    } else {
      ASSERT_TRUE(r.ok) << r.value;
      EXPECT_EQ(r.value, c.want);
    }
  }
  Drafter f;
  f.http->answer(200, testing::claude_reply({"{}"}, "refusal").dump());
  EXPECT_EQ(f.draft("Geography", "", "text").value, "The model declined that request. Try a different page.");
}

}  // namespace
}  // namespace orvane
