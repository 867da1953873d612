#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

#include "core/executors.hpp"
#include "fakes/test_app.hpp"
#include "fakes/raw_socket.hpp"
#include "host/bridge.hpp"
#include "host/config.hpp"
#include "host/downloads.hpp"
#include "host/embedded.hpp"
#include "host/host.hpp"
#include "host/loopback.hpp"
#include "host/page.hpp"
#include "settings/settings.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

AppConfig config() {
  auto built = build_app_config();
  EXPECT_TRUE(built) << (built ? "" : built.error());
  return *built;
}

TEST(AppConfig, DescribesTheProgramAndItsWindow) {
  AppConfig c = config();
  EXPECT_EQ(c.product_name, "Orvane Study Planner");
  EXPECT_EQ(c.version, "1.41.0");
  EXPECT_EQ(c.identifier, "app.orvane.studyplanner");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "Orvane Study Planner");
  EXPECT_EQ(std::make_pair(c.window.width, c.window.height), std::make_pair(1000, 820));
  EXPECT_EQ(std::make_pair(c.window.min_width, c.window.min_height), std::make_pair(420, 600));
  EXPECT_EQ(c.updater.endpoints.size(), 2u);
  for (const auto& endpoint : c.updater.endpoints) EXPECT_EQ(endpoint.rfind("https://", 0), 0u) << endpoint;
  std::vector<std::string> names;
  for (const auto& d : c.policy) names.push_back(d.name);
  // Only directives browsers know: the bridge is same-origin, so connect-src's 'self' covers it.
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "connect-src", "style-src", "style-src-attr", "script-src",
                                             "img-src", "media-src", "frame-src", "base-uri", "form-action"}));
  std::string text = policy_text(c.policy);
  EXPECT_NE(text.find("; base-uri 'none'; form-action 'none'"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("default-src 'self'; connect-src 'self' https://", 0), 0u) << text;
  EXPECT_EQ(text.find("nonce"), std::string::npos);
}

TEST(AppConfig, ServedPolicyAddsNoncesToStylesAndDigestsToScripts) {
  std::vector<PolicyDirective> policy = {{"style-src", {"'self'"}}, {"script-src", {"'self'"}}, {"img-src", {"data:"}}};
  EXPECT_EQ(served_policy(policy, {"n1"}, {"d1", "d2"}),
            "style-src 'self' 'nonce-n1'; script-src 'self' 'sha256-d1' 'sha256-d2'; img-src data:");
}

TEST(Opener, OpensOnlyItsSchemes) {
  const std::vector<std::string> schemes = config().opener_schemes;
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {{"https://example.org/x", true}, {"HTTP://example.org", true}, {"mailto:a@b.c", true},
               {"tel:+441234", true},           {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
               {"http:example.org", false},     {"ftp://x", false},            {"", false},
               {":x", false},                   {"https", false},              {"ht tp://x", false}};
  for (const auto& c : cases) EXPECT_EQ(opener_allows(schemes, c.url), c.allowed) << c.url;
}

TEST(EmbeddedFiles, HoldThePageKatexAndTheFonts) {
  const auto& files = embedded_files();
  EXPECT_EQ(files.size(), 28u);
  int katex_fonts = 0, fonts = 0;
  for (const auto& file : files) {
    auto bytes = unpack(file);
    ASSERT_TRUE(bytes) << file.key;
    EXPECT_EQ(bytes->size(), file.size) << file.key;
    if (file.key.rfind("/katex/fonts/KaTeX_", 0) == 0) ++katex_fonts;
    if (file.key.rfind("/fonts/", 0) == 0) ++fonts;
  }
  EXPECT_EQ(katex_fonts, 20);
  EXPECT_EQ(fonts, 5);
  for (const char* key : {"/index.html", "/katex/katex.min.js", "/katex/katex.min.css", "/fonts/README.md"}) {
    EXPECT_NE(find_embedded(key), nullptr) << key;
  }
  EXPECT_EQ(find_embedded("/nope"), nullptr);
  EXPECT_EQ(window_icon_rgba().size(), 4096u);
}

// The texts of the page's inline scripts, in page order.
// Found by plain search: std::regex recurses once per character and overflows the stack on a full page.
std::vector<std::string> inline_scripts(const std::string& html) {
  // A plain scan: std::regex recurses per character and overflows the stack on a full page.
  std::vector<std::string> out;
  const std::string open = "<script>", close = "</script>";
  for (auto at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
    auto end = html.find(close, at + open.size());
    if (end == std::string::npos) break;
    out.push_back(html.substr(at + open.size(), end - at - open.size()));
    at = end + close.size();
  }
  return out;
}

TEST(PageServer, ServesThePageWithAFreshNonceAndTheScriptsDigests) {
  AppConfig c = config();
  PageServer pages(c, "window.hostScript = 1;");
  PageResponse first = pages.serve("/");
  PageResponse second = pages.serve("/index.html");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(first.body.find(kStyleNoncePlaceholder), std::string::npos);
  std::smatch nonce1, nonce2;
  ASSERT_TRUE(std::regex_search(first.body, nonce1, std::regex("<style nonce=\"([^\"]+)\">")));
  ASSERT_TRUE(std::regex_search(second.body, nonce2, std::regex("<style nonce=\"([^\"]+)\">")));
  EXPECT_NE(nonce1[1].str(), nonce2[1].str());
  EXPECT_NE(first.policy.find("'nonce-" + nonce1[1].str() + "'"), std::string::npos);
  EXPECT_EQ(first.policy.find("'nonce-" + nonce2[1].str() + "'"), std::string::npos);

  auto scripts = inline_scripts(first.body);
  ASSERT_EQ(scripts.size(), 3u);
  // The host's own, before the page's, telling the page the sync server's origin and the issue tracker first.
  EXPECT_EQ(scripts[0], "var ORVANE_SYNC_ORIGIN = " + Json(c.sync_origin).dump() + ";\nvar ORVANE_ISSUE_TRACKER = " +
                            Json(c.issue_tracker).dump() + ";\nwindow.hostScript = 1;");
  for (const auto& text : scripts) {
    EXPECT_NE(first.policy.find("'sha256-" + script_digest(text) + "'"), std::string::npos) << text.substr(0, 40);
  }
}

// A whole brotli stream's bytes, or "(damaged)".
std::string unbrotli(std::string_view packed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  std::string out;
  std::size_t in_left = packed.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(packed.data());
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    std::size_t out_left = buffer.size();
    std::uint8_t* next = buffer.data();
    auto result = BrotliDecoderDecompressStream(decoder.get(), &in_left, &in, &out_left, &next, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(next - buffer.data()));
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return in_left == 0 ? out : "(damaged)";
    if (result == BROTLI_DECODER_RESULT_ERROR || (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && in_left == 0)) return "(damaged)";
  }
}

std::string style_nonce(const std::string& html) {
  std::smatch found;
  return std::regex_search(html, found, std::regex("<style nonce=\"([^\"]+)\">")) ? found[1].str() : "";
}

TEST(PageServer, ServesThePageCompressedWithItsOwnNonceToAClientThatTakesBrotli) {
  AppConfig c = config();
  PageServer pages(c, "window.hostScript = 1;");
  PageResponse plain = pages.serve("/");
  PageResponse first = pages.serve("/", true);
  PageResponse second = pages.serve("/index.html", true);
  EXPECT_TRUE(plain.encoding.empty());
  for (const PageResponse* packed : {&first, &second}) {
    ASSERT_EQ(packed->status, 200);
    EXPECT_EQ(packed->encoding, "br");
    EXPECT_LT(packed->body.size(), plain.body.size() / 2);
    const std::string html = unbrotli(packed->body);
    const std::string nonce = style_nonce(html);
    ASSERT_EQ(nonce.size(), style_nonce(plain.body).size());
    // The same page as the plain one, but for the nonce, which the policy sent with it names.
    std::string expected = plain.body;
    expected.replace(expected.find(style_nonce(plain.body)), nonce.size(), nonce);
    EXPECT_EQ(html, expected);
    EXPECT_NE(packed->policy.find("'nonce-" + nonce + "'"), std::string::npos);
    auto scripts = inline_scripts(html);
    ASSERT_EQ(scripts.size(), 3u);
    for (const auto& text : scripts) EXPECT_NE(packed->policy.find("'sha256-" + script_digest(text) + "'"), std::string::npos);
  }
  EXPECT_NE(style_nonce(unbrotli(first.body)), style_nonce(unbrotli(second.body)));
}

TEST(PageServer, ServesOtherFilesAsTheyAreAndAnswersUnknownPaths) {
  AppConfig c = config();
  PageServer pages(c, "");
  PageResponse css = pages.serve("/katex/katex.min.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.content_type, "text/css; charset=utf-8");
  EXPECT_TRUE(css.policy.empty());
  EXPECT_EQ(pages.serve("/fonts/Inter.woff2").content_type, "font/woff2");
  EXPECT_EQ(pages.serve("/../etc/passwd").status, 404);
  EXPECT_EQ(pages.serve("/index.html/").status, 404);
}

TEST(HostOptions, ReadsTheCommandLine) {
  auto none = parse_host_options({});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->mode, HostOptions::Mode::automatic);
  auto serve = parse_host_options({"--serve", "--port", "8123"});
  ASSERT_TRUE(serve);
  EXPECT_EQ(serve->mode, HostOptions::Mode::serve);
  EXPECT_EQ(serve->port, 8123);
  EXPECT_EQ(serve->argv, (std::vector<std::string>{"--serve", "--port", "8123"}));
  for (auto bad : std::vector<std::vector<std::string>>{{"--port"}, {"--port", "0"}, {"--port", "70000"},
                                                        {"--port", "12x"}, {"--frobnicate"}}) {
    EXPECT_FALSE(parse_host_options(bad)) << bad[0];
  }
}

// ---- legacy data folders

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}
std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LegacyMigration, NamesThatMatch) {
  struct Case {
    const char* name;
    bool legacy;
  } cases[] = {{"uk.kestrotracker", true},         {"uk.co.kestrotracker", true}, {"uk.x.kestrotracker", true},
               {"uk.kestrotracke", false},         {"k.kestrotracker", false},    {"UK.co.kestrotracker", false},
               {"uk.co.KestroTracker", false},     {"uk.", false},                {".kestrotracker", false},
               {"uk.co.kestrotracker.old", false}};
  for (const auto& c : cases) EXPECT_EQ(is_legacy_name(c.name), c.legacy) << c.name;
}

TEST(LegacyMigration, MovesOneLegacyFolderUnderEachBaseWithoutATarget) {
  testing::TempDir tmp;
  fs::path roaming = tmp.path() / "roaming", local = tmp.path() / "local";
  write(roaming / "uk.co.kestrotracker" / "profiles.json", "roaming");
  write(local / "uk.co.kestrotracker" / "webview" / "x", "local");
  write(local / "uk.a.kestrotracker", "a file named like a legacy folder");
  write(tmp.path() / "other" / "uk.co.kestrotracker" / "f", "untouched");
  // A target already there under the roaming base keeps that base's legacy folder where it is.
  fs::path roaming2 = tmp.path() / "roaming2";
  write(roaming2 / "app.orvane.studyplanner" / "settings.json", "current");
  write(roaming2 / "uk.co.kestrotracker" / "settings.json", "old");

  migrate_legacy_data_dir({roaming, local, roaming2, tmp.path() / "missing", {}}, kAppIdentifier);

  EXPECT_EQ(read(roaming / kAppIdentifier / "profiles.json"), "roaming");
  EXPECT_FALSE(fs::exists(roaming / "uk.co.kestrotracker"));
  EXPECT_EQ(read(local / kAppIdentifier / "webview" / "x"), "local");
  EXPECT_TRUE(fs::is_regular_file(local / "uk.a.kestrotracker"));
  EXPECT_EQ(read(roaming2 / kAppIdentifier / "settings.json"), "current");
  EXPECT_EQ(read(roaming2 / "uk.co.kestrotracker" / "settings.json"), "old");
}

TEST(LegacyMigration, TakesOnlyOneOfTwoMatchingFoldersAndSkipsFiles) {
  testing::TempDir tmp;
  fs::path base = tmp.path();
  write(base / "uk.a.kestrotracker" / "f", "a");
  write(base / "uk.b.kestrotracker" / "f", "b");
  write(base / "uk.c.kestrotracker", "a file, not a folder");
  migrate_legacy_data_dir({base}, kAppIdentifier);
  int left = fs::exists(base / "uk.a.kestrotracker") + fs::exists(base / "uk.b.kestrotracker");
  EXPECT_EQ(left, 1);
  std::string moved = read(base / kAppIdentifier / "f");
  EXPECT_TRUE(moved == "a" || moved == "b");
  EXPECT_TRUE(fs::is_regular_file(base / "uk.c.kestrotracker"));
}

TEST(LegacyMigration, ACopyGoesInPlaceOnlyWhenComplete) {
  testing::TempDir tmp;
  fs::path base = tmp.path();
  fs::path legacy = base / "uk.co.kestrotracker";
  write(legacy / "profiles.json", "list");
  write(legacy / "p1" / "state.json", "state");
  ASSERT_EQ(::mkfifo((legacy / "pipe").c_str(), 0600), 0);  // an entry no copy can take
  // The folder cannot be moved (as when a file in it is held open); moving a finished copy works.
  auto held = [&](const fs::path& from, const fs::path& to) {
    if (from == legacy) return std::make_error_code(std::errc::device_or_resource_busy);
    return rename_folder(from, to);
  };

  migrate_legacy_data_dir({base}, kAppIdentifier, held);
  EXPECT_FALSE(fs::exists(base / kAppIdentifier)) << "a partial copy never becomes the data folder";
  EXPECT_FALSE(fs::exists(base / (std::string(kAppIdentifier) + ".migrating")));
  EXPECT_EQ(read(legacy / "p1" / "state.json"), "state");

  // The next start tries again; with every entry copyable the copy goes in place and the legacy folder stays.
  fs::remove(legacy / "pipe");
  migrate_legacy_data_dir({base}, kAppIdentifier, held);
  EXPECT_EQ(read(base / kAppIdentifier / "profiles.json"), "list");
  EXPECT_EQ(read(base / kAppIdentifier / "p1" / "state.json"), "state");
  EXPECT_EQ(read(legacy / "profiles.json"), "list");
}

TEST(CopyDirAll, CopiesNestedFoldersReplacesFilesAndDoesNotFollowFolderLinks) {
  testing::TempDir tmp;
  fs::path from = tmp.path() / "from", to = tmp.path() / "to";
  write(from / "a.txt", "new");
  write(from / "sub" / "deep" / "b.txt", "b");
  write(tmp.path() / "elsewhere" / "secret.txt", "s");
  fs::create_directory_symlink(tmp.path() / "elsewhere", from / "link");
  write(to / "a.txt", "old");
  EXPECT_TRUE(copy_dir_all(from, to));
  EXPECT_EQ(read(to / "a.txt"), "new");
  EXPECT_EQ(read(to / "sub" / "deep" / "b.txt"), "b");
  EXPECT_FALSE(fs::exists(to / "link"));
  EXPECT_FALSE(copy_dir_all(tmp.path() / "absent", tmp.path() / "to2"));
}

// ---- the loopback host

using testing::connect_to;

struct Served {
  testing::TestApp t;
  Dispatcher dispatcher{t.app};
  AppConfig c = config();
  ThreadPool main{"main", 1};
  LoopbackHost host{t.app, dispatcher, c, main};
  std::thread thread;
  std::string token;
  std::string origin;
  std::string key;

  Served() {
    register_settings_commands(dispatcher);
    EXPECT_TRUE(host.bind(0));
    thread = std::thread([this] { host.run(); });
    std::string address = host.launch_address();
    origin = "http://127.0.0.1:" + std::to_string(host.port());
    token = address.substr(address.find("token=") + 6);
    httplib::Client trade("127.0.0.1", host.port());
    auto traded = trade.Post("/bridge/key", {{"Origin", origin}, {"X-Orvane-Token", token}}, "", "");
    EXPECT_TRUE(traded && traded->status == 200);
    if (traded && traded->status == 200) key = Json::parse(traded->body)["key"].get<std::string>();
  }
  ~Served() {
    host.stop();
    thread.join();
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", host.port());
    c.set_decompress(false);
    c.set_default_headers({{"Origin", origin}, {"X-Orvane-Key", key}});
    return c;
  }
};

TEST(LoopbackHost, RunsCommandsAndTheOpenerThroughTheBridge) {
  Served s;
  EXPECT_NE(s.key, s.token);
  auto c = s.client();
  auto settings = c.Post("/bridge", R"({"kind":"invoke","cmd":"get_settings","args":{}})", "application/json");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->status, 200);
  EXPECT_EQ(Json::parse(settings->body)["value"]["aiModel"], "llama3.2:3b");
  auto missing = c.Post("/bridge", R"({"kind":"invoke","cmd":"nope"})", "application/json");
  EXPECT_EQ(Json::parse(missing->body), (Json{{"ok", false}, {"error", "Command nope not found"}}));
  // A body the bridge cannot read gets its sentence, whatever is wrong with it.
  for (std::string body : {std::string("{not json"), std::string(), std::string("{\"kind\":\"\xff\"}")}) {
    auto garbage = c.Post("/bridge", body, "application/json; charset=utf-8");
    ASSERT_TRUE(garbage) << body;
    EXPECT_EQ(garbage->status, 200) << body;
    EXPECT_EQ(Json::parse(garbage->body), (Json{{"ok", false}, {"error", kBadBridgeMessage}})) << body;
  }
  // A text the page cut inside an emoji costs that one character, never the whole message.
  auto cut = c.Post("/bridge", R"({"kind":"invoke","cmd":"set_settings","args":{"settings":{"apiKey":"","outlook":false,"aiOrganise":false,"aiModel":"m\ud83d","aiUrl":""}}})",
                    "application/json");
  ASSERT_TRUE(cut);
  EXPECT_EQ(Json::parse(cut->body)["ok"], true) << cut->body;
  auto reread = c.Post("/bridge", R"({"kind":"invoke","cmd":"get_settings","args":{}})", "application/json");
  EXPECT_EQ(Json::parse(reread->body)["value"]["aiModel"], "m\uFFFD");
  auto opened = c.Post("/bridge", R"({"kind":"open","url":"https://example.org/a b"})", "application/json");
  EXPECT_EQ(Json::parse(opened->body), (Json{{"ok", true}, {"value", nullptr}}));
  auto refused = c.Post("/bridge", R"({"kind":"open","url":"file:///etc/passwd"})", "application/json");
  EXPECT_EQ(Json::parse(refused->body)["ok"], false);
  auto revealed = c.Post("/bridge", R"({"kind":"reveal","path":"/tmp/x.json"})", "application/json");
  EXPECT_EQ(Json::parse(revealed->body)["ok"], true);
  EXPECT_EQ(s.t.opener->opened, (std::vector<std::string>{"https://example.org/a b"}));
  EXPECT_EQ(s.t.opener->revealed, (std::vector<fs::path>{"/tmp/x.json"}));
}

TEST(LoopbackHost, OpensTheBridgeOnlyToItsKeyFromItsOwnOrigin) {
  Served s;
  const std::string call = R"({"kind":"invoke","cmd":"get_settings","args":{}})";
  const std::string port = std::to_string(s.host.port());
  struct Case {
    const char* what;
    const char* path;
    httplib::Headers headers;
    std::string content_type;
    std::string body;
  };
  const std::string cookie = "orvane_" + port + "=" + s.token;
  const Case cases[] = {
      {"no key", "/bridge", {{"Origin", s.origin}}, "application/json", call},
      {"wrong key", "/bridge", {{"Origin", s.origin}, {"X-Orvane-Key", s.key + "x"}}, "application/json", call},
      {"the launch token as key", "/bridge", {{"Origin", s.origin}, {"X-Orvane-Key", s.token}}, "application/json", call},
      {"a cookie only", "/bridge", {{"Origin", s.origin}, {"Cookie", cookie}}, "application/json", call},
      {"key twice", "/bridge", {{"Origin", s.origin}, {"X-Orvane-Key", s.key}, {"X-Orvane-Key", s.key}}, "application/json", call},
      {"no origin", "/bridge", {{"X-Orvane-Key", s.key}}, "application/json", call},
      {"foreign origin", "/bridge", {{"Origin", "http://127.0.0.1:1"}, {"X-Orvane-Key", s.key}}, "application/json", call},
      {"origin twice", "/bridge", {{"Origin", s.origin}, {"Origin", s.origin}, {"X-Orvane-Key", s.key}}, "application/json", call},
      {"a longer type", "/bridge", {{"Origin", s.origin}, {"X-Orvane-Key", s.key}}, "application/jsonx", call},
      {"plain text", "/bridge", {{"Origin", s.origin}, {"X-Orvane-Key", s.key}}, "text/plain", call},
      {"trade with a wrong token", "/bridge/key", {{"Origin", s.origin}, {"X-Orvane-Token", s.key}}, "", ""},
      {"trade with the token twice", "/bridge/key", {{"Origin", s.origin}, {"X-Orvane-Token", s.token}, {"X-Orvane-Token", s.token}}, "", ""},
      {"trade with the token in the body", "/bridge/key", {{"Origin", s.origin}}, "application/json", Json{{"token", s.token}}.dump()},
      {"trade from no origin", "/bridge/key", {{"X-Orvane-Token", s.token}}, "", ""},
      {"trade from another port", "/bridge/key", {{"Origin", "http://127.0.0.1:1"}, {"X-Orvane-Token", s.token}}, "", ""},
  };
  for (const auto& c : cases) {
    httplib::Client client("127.0.0.1", s.host.port());
    auto answer = client.Post(c.path, c.headers, c.body, c.content_type);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, 403) << c.what;
    EXPECT_EQ(answer->body.find("aiModel"), std::string::npos) << c.what;
  }
  httplib::Client events("127.0.0.1", s.host.port());
  auto stream = events.Get("/bridge/events", {{"Cookie", cookie}});
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->status, 403);
  // A foreign Host is refused for everything, files too.
  httplib::Client other("127.0.0.1", s.host.port());
  auto page = other.Get("/", {{"Host", "localhost:" + port}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
}

TEST(LoopbackHost, ServesFilesAsStoredAndThePageCompressedWhenBrotliIsTaken) {
  Served s;
  httplib::Client c("127.0.0.1", s.host.port());
  c.set_decompress(false);
  const EmbeddedFile* css = find_embedded("/katex/katex.min.css");
  ASSERT_NE(css, nullptr);
  auto packed = c.Get("/katex/katex.min.css", {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(packed->body, std::string(css->packed));
  for (const char* accepted : {"", "gzip", "br;q=0"}) {
    auto plain = c.Get("/katex/katex.min.css", {{"Accept-Encoding", accepted}});
    ASSERT_TRUE(plain) << accepted;
    EXPECT_FALSE(plain->has_header("Content-Encoding")) << accepted;
    EXPECT_EQ(plain->body, *unpack(*css)) << accepted;
  }
  auto page = c.Get("/?token=" + s.token, {{"Accept-Encoding", "br"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(page->get_header_value("Vary"), "Accept-Encoding");
  const std::string nonce = style_nonce(unbrotli(page->body));
  ASSERT_FALSE(nonce.empty());
  EXPECT_FALSE(page->has_header("Set-Cookie"));
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("'nonce-" + nonce + "'"), std::string::npos);
  for (const char* accepted : {"", "gzip", "br;q=0"}) {
    auto plain = c.Get("/?token=" + s.token, {{"Accept-Encoding", accepted}});
    ASSERT_TRUE(plain) << accepted;
    EXPECT_FALSE(plain->has_header("Content-Encoding")) << accepted;
    EXPECT_FALSE(style_nonce(plain->body).empty()) << accepted;
  }
  auto icon = c.Get("/favicon.ico");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/x-icon");
  EXPECT_EQ(icon->body, std::string(favicon_ico()));
}

TEST(LoopbackHost, StreamsEventsToThePage) {
  Served s;
  std::atomic<bool> got{false};
  std::string seen;
  std::thread reader([&] {
    httplib::Client c("127.0.0.1", s.host.port());
    c.Get("/bridge/events", {{"X-Orvane-Key", s.key}}, [&](const char* data, std::size_t size) {
      seen.append(data, size);
      if (seen.find("data: ") != std::string::npos) {
        got = true;
        return false;
      }
      return true;
    });
  });
  // The stream is open once the reader has subscribed; send until it has seen one.
  for (int i = 0; i < 500 && !got; ++i) {
    s.host.events()->emit("tts-progress", Json{{"done", 3}, {"total", 10}});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  ASSERT_TRUE(got);
  auto at = seen.find("data: ");
  auto frame = Json::parse(seen.substr(at + 6, seen.find("\n\n", at) - at - 6));
  EXPECT_EQ(frame, (Json{{"event", "tts-progress"}, {"payload", {{"done", 3}, {"total", 10}}}}));
}

TEST(LoopbackHost, AnswersTheBridgeWhileOthersHoldConnectionsOpen) {
  Served s;
  std::vector<int> idle, dripping;
  for (int i = 0; i < 200; ++i) idle.push_back(connect_to(s.host.port()));
  const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.host.port()) + "\r\n";
  for (int i = 0; i < 70; ++i) {
    dripping.push_back(connect_to(s.host.port()));
    ASSERT_EQ(::write(dripping.back(), start.data(), start.size()), static_cast<ssize_t>(start.size()));
  }
  std::atomic<bool> done{false};
  std::thread drip([&] {
    while (!done) {
      for (int fd : dripping) (void)::send(fd, "X-Drip: 1\r\n", 11, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto c = s.client();
  c.set_connection_timeout(std::chrono::seconds(2));
  c.set_read_timeout(std::chrono::seconds(2));
  const auto before = std::chrono::steady_clock::now();
  auto answer = c.Post("/bridge", R"({"kind":"invoke","cmd":"get_settings","args":{}})", "application/json");
  const auto took = std::chrono::steady_clock::now() - before;
  done = true;
  drip.join();
  for (int fd : idle) ::close(fd);
  for (int fd : dripping) ::close(fd);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_LT(took, std::chrono::seconds(1));
}

// Heads the bridge will not take, each followed by a body: the body must never be read.
std::vector<std::pair<std::string, std::string>> refused_heads(const Served& s, std::size_t length) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(s.host.port()) + "\r\n";
  const std::string tail = "Content-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  return {
      {"a foreign Host", "POST /bridge HTTP/1.1\r\nHost: evil.example\r\nOrigin: " + s.origin + "\r\nX-Orvane-Key: " + s.key + "\r\n" + tail},
      {"no key", "POST /bridge HTTP/1.1\r\n" + host + "Origin: " + s.origin + "\r\n" + tail},
      {"another port's page", "POST /bridge HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1:1\r\n" + tail},
      {"a trade without the token", "POST /bridge/key HTTP/1.1\r\n" + host + "Origin: " + s.origin + "\r\n" + tail},
      {"a file", "GET /favicon.ico HTTP/1.1\r\n" + host + tail},
  };
}

TEST(LoopbackHost, RefusesABodyFromItsHeadWithoutReadingIt) {
  Served s;
  constexpr std::size_t kBody = 60u << 20;
  for (const auto& [what, head] : refused_heads(s, kBody)) {
    int fd = connect_to(s.host.port());
    ASSERT_TRUE(testing::send_text(fd, head)) << what;
    auto pushed = testing::push_body(fd, kBody, std::chrono::seconds(20));
    std::string answer = testing::read_until_closed(fd, std::chrono::seconds(5));
    ::close(fd);
    // Closed while most of the body was still to come: nothing of it was kept.
    EXPECT_TRUE(pushed.ended) << what;
    EXPECT_LT(pushed.sent, kBody / 2) << what;
    EXPECT_EQ(answer.find("aiModel"), std::string::npos) << what;
  }
  auto c = s.client();
  auto answer = c.Post("/bridge", R"({"kind":"invoke","cmd":"get_settings","args":{}})", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(Json::parse(answer->body)["ok"], true);
}

TEST(LoopbackHost, KeepsTheBridgeOpenToItsKeyWhileAThousandConnectionsDrip) {
  // Both ends of every connection are in this process.
  const std::size_t most = (testing::raise_open_file_limit() - 200) / 2;
  const std::size_t count = std::min<std::size_t>(1030, most);
  Served s;
  const auto heads = refused_heads(s, 1000);
  std::vector<int> dripping;
  for (std::size_t i = 0; i < count; ++i) {
    dripping.push_back(connect_to(s.host.port()));
    (void)testing::send_text(dripping.back(), heads[i % heads.size()].second);
  }
  std::atomic<bool> done{false};
  std::thread drip([&] {
    while (!done) {
      for (int fd : dripping) (void)testing::send_text(fd, "x");
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto c = s.client();
  c.set_connection_timeout(std::chrono::seconds(10));
  c.set_read_timeout(std::chrono::seconds(10));
  auto answer = c.Post("/bridge", R"({"kind":"invoke","cmd":"get_settings","args":{}})", "application/json");
  // The page's launch still trades its token.
  httplib::Client trade("127.0.0.1", s.host.port());
  trade.set_connection_timeout(std::chrono::seconds(10));
  trade.set_read_timeout(std::chrono::seconds(10));
  auto traded = trade.Post("/bridge/key", {{"Origin", s.origin}, {"X-Orvane-Token", s.token}}, "", "");
  done = true;
  drip.join();
  for (int fd : dripping) ::close(fd);
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(Json::parse(answer->body)["ok"], true);
  ASSERT_TRUE(traded) << httplib::to_string(traded.error());
  EXPECT_EQ(traded->status, 200);
}

TEST(PictureDownload, NamesTheFileSafely) {
  struct Case {
    const char* suggested;
    const char* name;
  } cases[] = {
      {"Causes of WW1-mind-map.png", "Causes-of-WW1-mind-map.png"},
      {"../../.bashrc", "orvane.png"}, {"../x/notes.txt", "notes.png"},
      {"..\\evil\\name.exe", "name.png"},
      {"!!!.png", "orvane.png"},
      {"", "orvane.png"},
      {"a   b\tc\n.PNG", "a-bc.png"},
      // Letters of any alphabet keep their accents; what could change the path or the shown name goes.
      {"Électricité (2).png", "Électricité-2.png"},
      {"Ваша карта-mind-map.png", "Ваша-карта-mind-map.png"},
      {"e\xcc\x81t\xc3\xa9\xe2\x80\xaegnp.exe", "e\xcc\x81t\xc3\xa9gnp.png"},
      {"caf\xc3\xa9\xff\xfe\xc3.png", "caf\xc3\xa9.png"},
      {"a\xef\xbc\x8f..\xe2\x88\x95" "b\xc2\xa0" "c.png", "abc.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(download_file_name(c.suggested), c.name) << c.suggested;
  EXPECT_EQ(download_file_name(std::string(90, 'x') + ".png"), std::string(60, 'x') + ".png");
  // Sixty characters, never half of one: 60 four-byte letters still make a name the file system takes.
  std::string script_a = "\xf0\x9d\x92\x9c";
  std::string long_name;
  for (int i = 0; i < 70; i++) long_name += i == 0 ? "\xc3\xa9" : script_a;
  std::string cut = "\xc3\xa9";
  for (int i = 1; i < 60; i++) cut += script_a;
  EXPECT_EQ(download_file_name(long_name), cut + ".png");
  EXPECT_TRUE(own_blob("blob:orvane://localhost/1f2e", "orvane://localhost"));
  for (const char* uri : {"blob:https://example.org/1f2e", "blob:orvane://localhost.evil/1", "orvane://localhost/x", "blob:orvane://localhost/"})
    EXPECT_FALSE(own_blob(uri, "orvane://localhost")) << uri;
}

TEST(PictureDownload, NeverOverwritesAndStopsAtTheCap) {
  testing::TempDir tmp;
  fs::path folder = tmp.path() / "Downloads";
  PictureSave first;
  ASSERT_TRUE(first.begin(folder, "map.png"));
  EXPECT_EQ(first.path(), (folder / "map.png").string());
  write(first.path(), "png");
  EXPECT_TRUE(first.received(3));
  EXPECT_TRUE(first.finish());
  EXPECT_EQ(read(folder / "map.png"), "png");

  // A second picture of the same name goes beside it; past the cap it is stopped and removed.
  PictureSave second;
  ASSERT_TRUE(second.begin(folder, "map.png"));
  EXPECT_EQ(second.path(), (folder / "map-2.png").string());
  write(second.path(), "part");
  EXPECT_TRUE(second.received(kDownloadCap));
  EXPECT_FALSE(second.received(kDownloadCap + 1));
  second.failed("cancelled");
  EXPECT_FALSE(second.finish());
  EXPECT_EQ(second.refused(), "The picture is too large to save.");
  EXPECT_FALSE(fs::exists(folder / "map-2.png"));
  EXPECT_EQ(read(folder / "map.png"), "png");

  PictureSave nowhere;
  EXPECT_FALSE(nowhere.begin(std::nullopt, "map.png"));
  EXPECT_FALSE(nowhere.finish());
  EXPECT_EQ(nowhere.refused(), "There's no Downloads folder to save the picture in.");
}

}  // namespace
}  // namespace orvane
