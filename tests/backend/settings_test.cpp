#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "core/json_files.hpp"
#include "fakes/test_app.hpp"
#include "settings/settings.hpp"

namespace orvane {
namespace {

using testing::TestApp;

struct Fixture {
  TestApp t;
  Dispatcher d{t.app};
  Fixture() { register_settings_commands(d); }
  testing::Settled call(const std::string& name, Json args = Json::object()) { return TestApp::call(d, name, args); }
  void write_file(const std::string& text) {
    ASSERT_TRUE(ensure_app_data_dir(t.app));
    std::ofstream(t.data_dir() / "settings.json") << text;
  }
  Json file() { return read_json(t.data_dir() / "settings.json").value_or(Json()); }
};

const Json kNoFile = {{"apiKey", ""},
                      {"outlook", false},
                      {"aiOrganise", false},
                      {"aiModel", "llama3.2:3b"},
                      {"aiUrl", "http://127.0.0.1:11434"}};

TEST(Settings, ReadingTheFile) {
  Json key_defaults = kNoFile;
  key_defaults["outlook"] = true;
  struct Case {
    const char* file;  // nullptr: no file at all
    Json want;
  };
  const Case cases[] = {
      {nullptr, kNoFile},
      {"{}", key_defaults},
      {"not json", kNoFile},
      {"[]", kNoFile},
      {R"({"outlook": "yes", "apiKey": "sk-plain"})", kNoFile},
      {R"({"aiModel": null})", kNoFile},
      {R"({"apiKey": "sk-plain", "outlook": false, "theme": "dark", "outlook": true})",
       Json{{"apiKey", "sk-plain"}, {"outlook", true}, {"aiOrganise", false}, {"aiModel", "llama3.2:3b"},
            {"aiUrl", "http://127.0.0.1:11434"}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.file) f.write_file(c.file);
    auto r = f.call("get_settings");
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value, c.want) << (c.file ? c.file : "(no file)");
  }
  EXPECT_EQ(std::string(kDefaultAiUrl).size(), 22u);
}

TEST(Settings, ReplyKeepsDeclaredOrder) {
  EXPECT_EQ(settings_reply(Settings{}).dump(),
            R"({"apiKey":"","outlook":true,"aiOrganise":false,"aiModel":"llama3.2:3b","aiUrl":"http://127.0.0.1:11434"})");
}

TEST(Settings, RoundTripSealsTheKeyDifferentlyEachSave) {
  Fixture f;
  Json sent = {{"apiKey", "sk-ant-secret"}, {"outlook", true}, {"aiOrganise", true}, {"aiModel", "m"},
               {"aiUrl", "http://127.0.0.1:9"}, {"theme", "dark"}};
  ASSERT_TRUE(f.call("set_settings", {{"settings", sent}}).ok);
  Json stored = f.file();
  EXPECT_EQ(stored["apiKey"], "");
  EXPECT_FALSE(stored.contains("theme"));
  std::string first = stored["apiKeyProtected"];
  EXPECT_EQ(f.call("get_settings").value, Json({{"apiKey", "sk-ant-secret"}, {"outlook", true}, {"aiOrganise", true},
                                                {"aiModel", "m"}, {"aiUrl", "http://127.0.0.1:9"}}));
  ASSERT_TRUE(f.call("set_settings", {{"settings", sent}}).ok);
  EXPECT_NE(f.file()["apiKeyProtected"], first);
  std::ifstream in(f.t.data_dir() / "settings.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("sk-ant-secret"), std::string::npos);
  auto order = std::vector<std::string>{};
  Json final_file = f.file();
  for (auto& [k, v] : final_file.items()) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"aiModel", "aiOrganise", "aiUrl", "apiKey", "apiKeyProtected", "outlook"}));
}

TEST(Settings, EmptyObjectWritesKeyDefaultsWithoutSealedKey) {
  Fixture f;
  ASSERT_TRUE(f.call("set_settings", {{"settings", Json::object()}}).ok);
  EXPECT_EQ(f.file(), Json({{"aiModel", "llama3.2:3b"}, {"aiOrganise", false}, {"aiUrl", "http://127.0.0.1:11434"},
                            {"apiKey", ""}, {"outlook", true}}));
  auto bad = f.call("set_settings", {{"settings", {{"outlook", "on"}}}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value.get<std::string>().rfind("invalid args `settings` for command `set_settings`: ", 0), 0u);
}

TEST(Settings, KeyOfSpacesIsStoredButIsNoOwnKey) {
  Fixture f;
  ASSERT_TRUE(f.call("set_settings", {{"settings", {{"apiKey", "   "}}}}).ok);
  EXPECT_TRUE(f.file().contains("apiKeyProtected"));
  EXPECT_EQ(f.call("mark_status").value, Json({{"ownKey", false}, {"model", "claude-haiku-5-5"}}));
  ASSERT_TRUE(f.call("set_settings", {{"settings", {{"apiKey", " sk "}}}}).ok);
  EXPECT_EQ(f.call("mark_status").value, Json({{"ownKey", true}, {"model", "claude-haiku-5-5"}}));
}

TEST(Settings, LegacyPlainKeyIsReadThenSealedOnNextSave) {
  Fixture f;
  f.write_file(R"({"apiKey": "sk-old", "outlook": true})");
  auto r = f.call("get_settings");
  EXPECT_EQ(r.value["apiKey"], "sk-old");
  ASSERT_TRUE(f.call("set_settings", {{"settings", r.value}}).ok);
  EXPECT_EQ(f.file()["apiKey"], "");
  EXPECT_TRUE(f.file().contains("apiKeyProtected"));
  EXPECT_EQ(f.call("get_settings").value["apiKey"], "sk-old");
}

TEST(Settings, ForeignBlobReadsAsNoKeyKeepingTheRest) {
  Fixture f;
  ASSERT_TRUE(f.call("set_settings", {{"settings", {{"apiKey", "sk-mine"}, {"aiModel", "x"}}}}).ok);
  // Another user's key cannot open it.
  f.t.app.secrets = std::make_shared<platform::SodiumProtector>(
      std::make_shared<platform::FixedKeySource>(std::string(32, 'z')));
  auto r = f.call("get_settings");
  EXPECT_EQ(r.value["apiKey"], "");
  EXPECT_EQ(r.value["aiModel"], "x");
  EXPECT_EQ(r.value["outlook"], true);
  // A damaged blob falls back to an older plain key.
  f.write_file(R"({"apiKey": "sk-plain", "apiKeyProtected": "%%%"})");
  EXPECT_EQ(f.call("get_settings").value["apiKey"], "sk-plain");
}

TEST(Settings, AKeyThatCanNoLongerBeOpenedIsToldAndCanBeEnteredAgain) {
  for (const char* damage : {"short", "folder"}) {
    Fixture f;
    const std::filesystem::path key_file = f.t.root.path() / "local" / "secret.key";
    f.t.app.secrets =
        std::make_shared<platform::SodiumProtector>(std::make_shared<platform::KeyFileSource>(key_file));
    ASSERT_TRUE(f.call("set_settings", {{"settings", {{"apiKey", "sk-mine"}, {"aiModel", "x"}}}}).ok);
    EXPECT_FALSE(f.call("get_settings").value.contains("keyNotice"));
    std::filesystem::remove(key_file);
    if (std::string(damage) == "folder") {
      std::filesystem::create_directories(key_file);
    } else {
      std::ofstream(key_file) << damage;
    }
    auto r = f.call("get_settings");
    ASSERT_TRUE(r.ok) << damage << ": " << r.value;
    EXPECT_EQ(r.value["apiKey"], "") << damage;
    EXPECT_EQ(r.value["aiModel"], "x") << damage;
    EXPECT_EQ(r.value["keyNotice"], kKeyLostNotice) << damage;
    // Entered again, the key is sealed under the new protection key.
    ASSERT_TRUE(f.call("set_settings", {{"settings", {{"apiKey", "sk-again"}, {"aiModel", "x"}}}}).ok) << damage;
    r = f.call("get_settings");
    EXPECT_EQ(r.value["apiKey"], "sk-again") << damage;
    EXPECT_FALSE(r.value.contains("keyNotice")) << damage;
  }
  // Without a sealed key there is nothing to enter again.
  Fixture g;
  g.write_file(R"({"apiKey": "sk-plain", "apiKeyProtected": "%%%"})");
  EXPECT_FALSE(g.call("get_settings").value.contains("keyNotice"));
}

TEST(Settings, FailuresAreSentencesAndKeepTheOldFile) {
  Fixture f;
  ASSERT_TRUE(f.call("set_settings", {{"settings", {{"aiModel", "old"}}}}).ok);
  f.t.files->fail_at = testing::FailingFileOps::Step::rename;
  auto r = f.call("set_settings", {{"settings", {{"aiModel", "new"}}}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, f.t.files->message);
  EXPECT_EQ(f.file()["aiModel"], "old");
  f.t.folders->unavailable = true;
  for (const char* command : {"get_settings", "mark_status"}) EXPECT_EQ(f.call(command).value, "unknown path");
  EXPECT_EQ(f.call("set_settings", {{"settings", Json::object()}}).value, "unknown path");
}

// The settings files in the data folder other than settings.json, with their content.
std::map<std::string, std::string> set_aside(const Fixture& f) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(f.t.data_dir()))
    if (entry.path().filename() != "settings.json" && entry.path().filename().string().starts_with("settings"))
      out[entry.path().filename().string()] = read_file(entry.path()).value_or("<unreadable>");
  return out;
}

TEST(Settings, AnUnusableFileIsSetAsideBeforeTheNextSave) {
  for (const char* old : {R"({"apiKeyProtected": "c2VhbGVk", "outlook": )", R"({"apiKeyProtected": "c2VhbGVk", "outlook": "yes"})"}) {
    Fixture f;
    f.write_file(old);
    ASSERT_TRUE(f.call("set_settings", {{"settings", {{"aiModel", "new"}}}}).ok);
    EXPECT_EQ(f.file()["aiModel"], "new");
    auto aside = set_aside(f);
    ASSERT_EQ(aside.size(), 1u) << old;
    EXPECT_TRUE(aside.begin()->first.starts_with("settings.unusable-")) << aside.begin()->first;
    EXPECT_EQ(aside.begin()->second, old);
  }
  // A usable file is simply replaced.
  Fixture f;
  f.write_file(R"({"aiModel": "old"})");
  ASSERT_TRUE(f.call("set_settings", {{"settings", {{"aiModel", "new"}}}}).ok);
  EXPECT_EQ(f.file()["aiModel"], "new");
  EXPECT_TRUE(set_aside(f).empty());
}

}  // namespace
}  // namespace orvane
