#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/dispatcher.hpp"
#include "fakes/https_server.hpp"
#include "fakes/test_app.hpp"
#include "net/curl_http.hpp"
#include "platform/process.hpp"
#include "update/minisign.hpp"
#include "update/update.hpp"
#include "update/version.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedAnswer;
using testing::TempDir;
using testing::TestApp;
using testing::TestHttpsServer;

std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

std::string unbase64(std::string_view text) {
  std::string bytes(text.size(), '\0');
  std::size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                    &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
  bytes.resize(len);
  return bytes;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_all(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A minisign key pair made with the minisign tool, which signs the test packages.
class Signer {
 public:
  Signer() {
    auto made = run({"-G", "-W", "-p", (dir_.path() / "key.pub").string(), "-s", (dir_.path() / "key.sec").string()});
    EXPECT_TRUE(made) << "the minisign tool is needed (tools/setup.sh installs it)";
  }
  // Base64 of the public-key file, as the build setting holds it.
  std::string public_key() const { return base64(read_all(dir_.path() / "key.pub")); }
  // Base64 of the signature file for `bytes`, as a manifest holds it.
  std::string sign(std::string_view bytes, bool legacy = false) const {
    fs::path file = dir_.path() / "package";
    write_all(file, bytes);
    std::vector<std::string> args{"-S", "-s", (dir_.path() / "key.sec").string(), "-m", file.string(), "-x",
                                  (dir_.path() / "package.minisig").string()};
    if (legacy) args.push_back("-l");
    EXPECT_TRUE(run(args));
    return base64(read_all(dir_.path() / "package.minisig"));
  }

 private:
  bool run(std::vector<std::string> args) const {
    auto tool = platform::find_program("minisign");
    if (!tool) return false;
    args.insert(args.begin(), tool->string());
    platform::PosixProcesses processes;
    auto result = processes.run(args);
    return result && result->exit_code == 0;
  }
  TempDir dir_;
};

// A signature file with one line changed, re-encoded.
std::string edit_signature(const std::string& signature_base64, int line, const std::function<std::string(std::string)>& edit) {
  std::string file = unbase64(signature_base64);
  std::vector<std::string> lines;
  std::stringstream in(file);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  lines.at(line) = edit(lines.at(line));
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return base64(out);
}

// Records the mode of the folder each file is first written into.
class WatchingFileOps final : public platform::FileOps {
 public:
  Status create_write_sync(const fs::path& path, std::string_view bytes, unsigned mode) override {
    struct stat st{};
    ::stat(path.parent_path().c_str(), &st);
    writes.push_back({path, st.st_mode & 0777, mode});
    return real_.create_write_sync(path, bytes, mode);
  }
  Status rename(const fs::path& from, const fs::path& to) override { return real_.rename(from, to); }
  Status sync_dir(const fs::path& dir) override { return real_.sync_dir(dir); }
  Status remove(const fs::path& path) override { return real_.remove(path); }
  struct Write {
    fs::path path;
    unsigned folder_mode;
    unsigned mode;
  };
  std::vector<Write> writes;

 private:
  platform::PosixFileOps real_;
};

const Signer& signer() {
  static Signer instance;
  return instance;
}
const Signer& other_signer() {
  static Signer instance;
  return instance;
}

const std::string kPackage = std::string("\x7f" "ELF", 4) + std::string(5000, 'n');

std::string manifest(const std::string& version, const std::string& platforms_or_entry, const std::string& extra = "") {
  return "{\"version\":\"" + version + "\",\"notes\":\"New things\\nMore\"" + extra + "," + platforms_or_entry + "}";
}

class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest() {
    test.app.http = std::make_shared<CurlHttpClient>(CurlHttpOptions{server.root_pem()});
    test.app.files = files;
    program = test.root.path() / "bin" / "orvane-study-planner";
    fs::create_directories(program.parent_path());
    write_all(program, "old program");
    config.endpoints = {server.url("/one/latest.json"), server.url("/two/latest.json")};
    config.public_key = signer().public_key();
    config.current_version = "1.41.0";
    config.program = program;
    config.arguments = std::vector<std::string>{"--profile", "a b"};
    config.exit_program = [this] { exited = true; };
  }

  std::string entry(const std::string& url, const std::string& signature) const {
    return "\"url\":\"" + url + "\",\"signature\":\"" + signature + "\"";
  }
  std::string platforms(const std::string& key, const std::string& url, const std::string& signature) const {
    return "\"platforms\":{\"" + key + "\":{" + entry(url, signature) + "}}";
  }
  // Serves a newer version at the first endpoint with this package and signature.
  void offer(const std::string& package, const std::string& signature, const std::string& path = "/pkg") {
    config.endpoints = {server.url(path + ".json")};
    server.on(path + ".json", 200, manifest("1.42.0", platforms("linux-x86_64", server.url(path), signature)));
    server.on(path, ScriptedAnswer{200, package, "application/octet-stream"});
  }

  // A server of its own for one case of a table, the client trusting it.
  TestHttpsServer& fresh_server() {
    case_server.reset();
    case_server = std::make_unique<TestHttpsServer>();
    test.app.http = std::make_shared<CurlHttpClient>(CurlHttpOptions{case_server->root_pem()});
    return *case_server;
  }

  testing::Settled call(const std::string& command) {
    Dispatcher dispatcher(test.app);
    register_update_commands(dispatcher, config);
    return TestApp::call(dispatcher, command);
  }

  TestHttpsServer server;
  std::unique_ptr<TestHttpsServer> case_server;
  TestApp test;
  std::shared_ptr<WatchingFileOps> files = std::make_shared<WatchingFileOps>();
  UpdaterConfig config;
  fs::path program;
  bool exited = false;
};

TEST(UpdateVersion, PrecedenceFollowsSemanticVersions) {
  // Each is lower than the next.
  std::vector<std::string> ordered = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                      "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                                      "1.41.0",       "1.42.0-beta.1", "1.42.0",           "1.42.1",
                                      "1.100.0",      "2.0.0"};
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    auto a = parse_version(ordered[i]);
    auto b = parse_version(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_LT(compare_versions(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(compare_versions(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
  }
  EXPECT_EQ(compare_versions(*parse_version("1.42.0+build.7"), *parse_version("1.42.0")), 0);
  EXPECT_EQ(to_string(*parse_version("1.42.0-beta.1+7")), "1.42.0-beta.1+7");
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "v1.2.3", "1.2.3+"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST_F(UpdateTest, OffersOnlyAStrictlyNewerVersion) {
  struct Case {
    std::string current;
    std::string offered;
    bool update;
  };
  std::vector<Case> cases = {{"1.41.0", "1.42.0", true},        {"1.41.0", "1.41.0", false},
                             {"1.41.0", "1.40.9", false},       {"1.42.0", "1.42.0-beta.1", false},
                             {"1.41.0", "1.42.0-beta.1", true}, {"1.41.0", "1.41.0+rebuilt", false}};
  for (const auto& c : cases) {
    auto& fresh = fresh_server();
    config.endpoints = {fresh.url("/latest.json")};
    config.current_version = c.current;
    fresh.on("/latest.json", 200, manifest(c.offered, platforms("linux-x86_64", "https://example.org/p", "c2ln")));
    auto settled = call("check_update");
    ASSERT_TRUE(settled.ok) << c.offered << ": " << settled.value;
    if (c.update) {
      EXPECT_EQ(settled.value, Json({{"version", c.offered}, {"current", c.current}, {"notes", "New things\nMore"}}));
    } else {
      EXPECT_TRUE(settled.value.is_null()) << c.current << " vs " << c.offered;
    }
  }
}

TEST_F(UpdateTest, AsksTheEndpointsInOrderUntilOneAnswers) {
  struct Case {
    ScriptedAnswer first;
    Json result;
    bool second_asked;
  };
  std::vector<Case> cases = {
      {{404, "missing"}, "1.42.0", true},
      // No content: no update, and the next endpoint is not asked.
      {{204, ""}, nullptr, false},
      // A page that is no manifest does not hide the next endpoint's.
      {{200, "<html>maintenance</html>"}, "1.42.0", true},
  };
  for (const auto& c : cases) {
    auto& fresh = fresh_server();
    config.endpoints = {fresh.url("/one"), fresh.url("/two")};
    fresh.on("/one", c.first);
    fresh.on("/two", 200, manifest("1.42.0", platforms("linux-x86_64", "https://example.org/p", "c2ln")));
    auto settled = call("check_update");
    ASSERT_TRUE(settled.ok) << settled.value;
    EXPECT_EQ(settled.value.is_null() ? Json(nullptr) : settled.value["version"], c.result);
    EXPECT_EQ(fresh.hits("/two"), c.second_asked ? 1u : 0u);
    auto seen = fresh.received().back();
    EXPECT_EQ(seen.header("accept"), "application/json");
    EXPECT_EQ(seen.header("user-agent"), "orvane-updater/1.41.0");
  }
}

TEST_F(UpdateTest, FailsWithTheLastReasonWhenNoEndpointGivesAManifest) {
  struct Case {
    std::vector<ScriptedAnswer> answers;  // for /one and /two
    std::string error;
  };
  std::string no_url = "{\"version\":\"1.42.0\",\"signature\":\"c2ln\"}";
  std::vector<Case> cases = {
      {{{500, "oops"}, {404, "missing"}}, "Could not fetch a valid release JSON from the remote"},
      {{{200, "not json"}, {404, "missing"}}, "the release JSON is not valid JSON"},
      {{{404, ""}, {200, no_url}}, "the `url` field was not set on the updater response"},
      {{{404, ""}, {200, "{\"version\":\"1.42.0\",\"url\":\"https://example.org/p\"}"}},
       "the `signature` field was not set on the updater response"},
      {{{404, ""}, {200, manifest("1.42.0", platforms("linux-x86_64", "https://e.org/p", "c2ln"), ",\"pub_date\":\"yesterday\"")}},
       "invalid value for `pub_date`: expected a date as YYYY-MM-DD"},
      {{{404, ""}, {200, manifest("1.42.0", platforms("linux-x86_64", "https://e.org/p", "c2ln"), ",\"pub_date\":\"2026-02-30T10:00:00Z\"")}},
       "invalid value for `pub_date`: input is out of range"},
      {{{404, ""}, {200, manifest("1.42", platforms("linux-x86_64", "https://e.org/p", "c2ln"))}},
       "invalid value for `version`: expected major.minor.patch"},
  };
  for (const auto& c : cases) {
    auto& fresh = fresh_server();
    config.endpoints = {fresh.url("/one"), fresh.url("/two")};
    fresh.on("/one", c.answers[0]);
    fresh.on("/two", c.answers[1]);
    auto settled = call("check_update");
    EXPECT_FALSE(settled.ok);
    EXPECT_EQ(settled.value, c.error);
  }
}

TEST_F(UpdateTest, AnEndpointThatCannotBeReachedGivesTheTransportsReason) {
  config.endpoints = {"https://127.0.0.1:1/latest.json"};
  auto settled = call("check_update");
  EXPECT_FALSE(settled.ok);
  EXPECT_NE(settled.value.get<std::string>().find("127.0.0.1"), std::string::npos) << settled.value;
}

TEST_F(UpdateTest, PlainHttpEndpointsAreRefused) {
  config.endpoints = {server.url("/one/latest.json"), "http://planner.example/latest.json"};
  auto settled = call("check_update");
  EXPECT_FALSE(settled.ok);
  EXPECT_EQ(settled.value, "The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_TRUE(server.received().empty());
}

TEST_F(UpdateTest, PicksThePlatformEntry) {
  config.installer_kind = "tar";
  config.endpoints = {server.url("/one/latest.json")};
  // The kind's own key wins over the plain one; the plain one serves when the kind's is missing.
  server.on("/one/latest.json", 200,
            manifest("1.42.0", "\"platforms\":{\"linux-x86_64\":{" + entry("https://e.org/plain", "c2ln") +
                                   "},\"linux-x86_64-tar\":{" + entry(server.url("/pkg"), "c2ln") + "}}"));
  server.on("/one/latest.json", 200,
            manifest("1.42.0", "\"platforms\":{\"windows-x86_64\":{" + entry("https://e.org/w", "c2ln") + "}}"));
  server.on("/pkg", 500, "");
  // install_update reports the download it tried, which shows the entry chosen.
  auto chosen = call("install_update");
  EXPECT_EQ(chosen.value, "Download request failed with status: 500 Internal Server Error");
  EXPECT_EQ(server.hits("/pkg"), 1u);
  auto missing = call("check_update");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value,
            "None of the fallback platforms [`linux-x86_64-tar`, `linux-x86_64`] were found in the response "
            "`platforms` object");
}

TEST_F(UpdateTest, TheTopLevelFormServesEveryPlatform) {
  std::string package = kPackage;
  server.on("/one/latest.json", 200, manifest("1.42.0", entry(server.url("/pkg"), signer().sign(package))));
  server.on("/pkg", ScriptedAnswer{200, package, "application/octet-stream"});
  auto settled = call("install_update");
  EXPECT_TRUE(settled.ok) << settled.value;
  EXPECT_TRUE(exited);
  EXPECT_TRUE(read_all(program) == package);
}

TEST_F(UpdateTest, InstallsAVerifiedPackageAndStartsItAgain) {
  for (bool legacy : {false, true}) {
    write_all(program, "old program");
    exited = false;
    test.processes->started.clear();
    files->writes.clear();
    std::string package = kPackage + (legacy ? "legacy" : "prehashed");
    std::string path = legacy ? "/legacy" : "/prehashed";
    offer(package, signer().sign(package, legacy), path);

    auto settled = call("install_update");
    ASSERT_TRUE(settled.ok) << settled.value;
    EXPECT_TRUE(read_all(program) == package);
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    ASSERT_EQ(test.processes->started.size(), 1u);
    EXPECT_EQ(test.processes->started[0], (std::vector<std::string>{program.string(), "--profile", "a b"}));
    EXPECT_TRUE(exited);
    // The package waited in a private folder, which is gone afterwards, and nothing is left beside the program.
    ASSERT_EQ(files->writes.size(), 1u);
    EXPECT_EQ(files->writes[0].folder_mode, 0700u);
    EXPECT_EQ(files->writes[0].mode, 0755u);
    EXPECT_FALSE(fs::exists(files->writes[0].path.parent_path()));
    EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1);
    auto download = server.received().back();
    EXPECT_EQ(download.path, path);
    EXPECT_EQ(download.header("accept"), "application/octet-stream");
  }
}

TEST_F(UpdateTest, TheInstalledProgramReallyStarts) {
  // The "new version" is the touch program, so starting it again with the program's arguments leaves a mark.
  auto touch = platform::find_program("touch");
  ASSERT_TRUE(touch);
  std::string package = read_all(*touch);
  fs::path mark = test.root.path() / "started";
  config.arguments = std::vector<std::string>{mark.string()};
  test.app.processes = std::make_shared<platform::PosixProcesses>();
  offer(package, signer().sign(package));
  auto settled = call("install_update");
  ASSERT_TRUE(settled.ok) << settled.value;
  EXPECT_TRUE(exited);
  for (int i = 0; i < 1000 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(fs::exists(mark));
}

TEST_F(UpdateTest, ARefusedPackageChangesNothing) {
  std::string good = signer().sign(kPackage);
  struct Case {
    std::string name;
    std::string served;
    std::string signature;
    int status;
    std::string error;
  };
  std::vector<Case> cases = {
      {"download 500", kPackage, good, 500, "Download request failed with status: 500 Internal Server Error"},
      {"download 404", kPackage, good, 404, "Download request failed with status: 404 Not Found"},
      {"tampered package", kPackage + "x", good, 200, "The signature verification failed"},
      {"wrong key", kPackage, other_signer().sign(kPackage), 200,
       "The signature was created with a different key than the one provided"},
      {"bad base64", kPackage, "not*base64!", 200, "The signature is not valid base64"},
      {"unknown algorithm", kPackage,
       edit_signature(good, 1,
                      [](std::string line) {
                        std::string raw = unbase64(line);
                        raw[1] = 'x';
                        return base64(raw);
                      }),
       200, "Unexpected signature algorithm"},
      {"tampered trusted comment", kPackage,
       edit_signature(good, 2, [](std::string line) { return line + " and more"; }), 200,
       "The signature verification failed"},
      {"mangled lines", kPackage, base64("untrusted comment: x\nnot a signature\n"), 200,
       "Invalid encoding in minisign data"},
      {"not a program", "just text", signer().sign("just text"), 200, "invalid updater binary format"},
  };
  // A package offered over plain http is never fetched.
  {
    auto& fresh = fresh_server();
    config.endpoints = {fresh.url("/latest.json")};
    fresh.on("/latest.json", 200, manifest("1.42.0", platforms("linux-x86_64", "http://127.0.0.1:9/pkg", good)));
    auto settled = call("install_update");
    EXPECT_EQ(settled.value, "Only https addresses are allowed.");
  }
  for (const auto& c : cases) {
    auto& fresh = fresh_server();
    config.endpoints = {fresh.url("/latest.json")};
    fresh.on("/latest.json", 200, manifest("1.42.0", platforms("linux-x86_64", fresh.url("/pkg"), c.signature)));
    fresh.on("/pkg", ScriptedAnswer{c.status, c.served, "application/octet-stream"});
    auto settled = call("install_update");
    EXPECT_FALSE(settled.ok) << c.name;
    EXPECT_EQ(settled.value, c.error) << c.name;
    EXPECT_EQ(read_all(program), "old program") << c.name;
    EXPECT_TRUE(test.processes->started.empty()) << c.name;
    EXPECT_TRUE(files->writes.empty()) << c.name;
    EXPECT_FALSE(exited) << c.name;
  }
}

TEST_F(UpdateTest, InstallingWithoutAnUpdateFails) {
  server.on("/one/latest.json", 200, manifest("1.41.0", platforms("linux-x86_64", server.url("/pkg"), "c2ln")));
  auto settled = call("install_update");
  EXPECT_FALSE(settled.ok);
  EXPECT_EQ(settled.value, "No update is available");
  EXPECT_EQ(server.hits("/pkg"), 0u);
}

TEST_F(UpdateTest, ACopyInstalledForEveryoneIsNotReplaced) {
  config.program = "/usr/bin/orvane-study-planner";
  offer(kPackage, signer().sign(kPackage));
  auto settled = call("install_update");
  EXPECT_FALSE(settled.ok);
  EXPECT_EQ(settled.value,
            "Orvane Study Planner is installed for everyone on this computer (/usr/bin), so it cannot replace "
            "itself. Install version 1.42.0 the way this copy was installed.");
  EXPECT_TRUE(files->writes.empty());
  EXPECT_TRUE(test.processes->started.empty());
  EXPECT_FALSE(fs::exists("/usr/bin/orvane-study-planner"));
  EXPECT_EQ(server.hits("/pkg"), 0u);
}

TEST_F(UpdateTest, ABuildWithoutAKeyCannotUpdate) {
  config.public_key.clear();
  auto settled = call("check_update");
  EXPECT_FALSE(settled.ok);
  EXPECT_EQ(settled.value, "This copy of Orvane Study Planner was built without update settings, so it cannot update itself.");
  EXPECT_TRUE(server.received().empty());
}

TEST(UpdateBuild, TheBuildSettingsAreHttpsAndTheRunningVersion) {
  auto config = build_updater_config();
  EXPECT_EQ(config.current_version, "1.41.0");
  ASSERT_EQ(config.endpoints.size(), 2u);
  for (const auto& endpoint : config.endpoints) EXPECT_EQ(endpoint.rfind("https://", 0), 0u) << endpoint;
  EXPECT_NE(config.endpoints[0].find("/updates/latest.json"), std::string::npos);
  EXPECT_NE(config.endpoints[1].find("/releases/latest/download/latest.json"), std::string::npos);
  EXPECT_EQ(platform_keys(""), std::vector<std::string>{"linux-x86_64"});
  EXPECT_EQ(platform_keys("tar"), (std::vector<std::string>{"linux-x86_64-tar", "linux-x86_64"}));
}

}  // namespace
}  // namespace orvane
