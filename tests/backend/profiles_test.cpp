#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "core/json_files.hpp"
#include "core/text.hpp"
#include "fakes/test_app.hpp"
#include "fakes/test_files.hpp"
#include "platform/os_error.hpp"
#include "profiles/profiles.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::Settled;
using testing::TestApp;
using testing::local_time;

const std::string kDiskFull = platform::os_error_text(ENOSPC);

// Real file operations, failing every write or rename of a file whose name starts with
// `prefix` as a full disk does (every file, with "*").
class PathFailingOps final : public platform::FileOps {
 public:
  std::string prefix;
  Status create_write_sync(const fs::path& path, std::string_view bytes, unsigned mode) override {
    if (hit(path)) return fail(kDiskFull);
    return real_.create_write_sync(path, bytes, mode);
  }
  Status rename(const fs::path& from, const fs::path& to) override {
    if (hit(to)) return fail(kDiskFull);
    return real_.rename(from, to);
  }
  Status sync_dir(const fs::path& dir) override { return real_.sync_dir(dir); }
  Status remove(const fs::path& path) override { return real_.remove(path); }

 private:
  bool hit(const fs::path& path) const {
    return prefix == "*" || (!prefix.empty() && path.filename().string().starts_with(prefix));
  }
  platform::PosixFileOps real_;
};

struct Fixture {
  TestApp t;
  Dispatcher d{t.app};
  Fixture() {
    register_profiles_commands(d);
    t.clock->set(local_time(2027, 1, 14, 18, 32, 5));
    fs::create_directories(t.data_dir());
  }
  Settled call(const std::string& name, Json args = Json::object()) { return TestApp::call(d, name, args); }
  // Makes every write fail from now on as on a full disk, or succeed again with an empty prefix.
  void disk_full(const std::string& prefix = "*") {
    auto ops = std::make_shared<PathFailingOps>();
    ops->prefix = prefix;
    if (prefix.empty()) {
      t.app.files = t.files;
    } else {
      t.app.files = ops;
    }
  }
  // Runs a command that must succeed and returns its value.
  Json ok(const std::string& name, Json args = Json::object()) {
    auto r = call(name, args);
    EXPECT_TRUE(r.ok) << name << " " << args << ": " << r.value;
    return r.value;
  }
  std::string create(const std::string& name, Json pin = nullptr) {
    return ok("create_profile", {{"name", name}, {"pin", pin}}).get<std::string>();
  }
  fs::path data() const { return t.data_dir(); }
  fs::path folder(const std::string& id) const { return data() / "profiles" / id; }
  Json registry() const { return read_json(data() / "profiles.json").value_or(Json()); }
  Json entry(const std::string& id) const {
    Json all = registry();
    for (const auto& p : all["profiles"])
      if (p["id"] == id) return p;
    return Json();
  }
};

TEST(ProfileIds, DerivedFromTheName) {
  struct Case {
    const char* name;
    const char* id;
  };
  const Case cases[] = {
      {"Anna", "anna"},
      {"Anna Smith", "anna-smith"},
      {"Ana  Lee", "ana--lee"},
      {"Zoë", "zo"},
      {"李明", "profile"},
      {"!!!", "profile"},
      {"ÉMILE", "mile"},
      {"Émile Zola", "mile-zola"},
      {"\xC4\xB0pek", "i-pek"},                      // capital I with a dot above: i and a combining dot
      {"\xE2\x84\xAA" "elvin", "kelvin"},            // the Kelvin sign lower-cases to k
      {"\xE2\x84\xAB" "ngstrom", "ngstrom"},         // the Angstrom sign lower-cases to a non-ASCII letter
      {"abcdefghijklmnopqrstuvwxyzabcd", "abcdefghijklmnopqrstuvwx"},
      {"abcdefghijklmnopqrstuvw xyz", "abcdefghijklmnopqrstuvw-"},
      {"Year 11 - Maths", "year-11---maths"},
  };
  for (const auto& c : cases) EXPECT_EQ(base_profile_id(c.name), c.id) << c.name;
}

TEST(ProfileIds, RepeatsGetTheNextFreeNumber) {
  Fixture f;
  EXPECT_EQ(f.create("Anna"), "anna");
  EXPECT_EQ(f.create("Anna!"), "anna-2");
  EXPECT_EQ(f.create("anna?"), "anna-3");
  EXPECT_EQ(f.create("李明"), "profile");
  EXPECT_EQ(f.create("王芳"), "profile-2");
  EXPECT_EQ(f.create("Sam"), "sam");
  EXPECT_EQ(f.create("Sam."), "sam-2");
  // A folder that already holds files is never taken over by a new profile.
  testing::put_file(f.folder("leo") / "state.json", "{\"old\":true}");
  EXPECT_EQ(f.create("Leo"), "leo-2");
  EXPECT_EQ(testing::file_text(f.folder("leo") / "state.json"), "{\"old\":true}");
  // An empty folder is fine to use.
  fs::create_directories(f.folder("mia"));
  EXPECT_EQ(f.create("Mia"), "mia");
  EXPECT_EQ(f.registry()["current"], "mia");
}

TEST(ProfileNames, MeasuredInBytesAndComparedWithoutAsciiCase) {
  const std::string e_acute = "\xC3\xA9";
  struct Case {
    std::string name;
    const char* error;  // nullptr: created
  };
  const Case cases[] = {
      {std::string(40, 'a'), nullptr},
      {std::string(41, 'b'), "That name is too long."},
      {std::string(38, 'c') + e_acute, nullptr},
      {std::string(39, 'd') + e_acute, "That name is too long."},
      {"   " + std::string(40, 'e') + "  ", nullptr},
      {" \t ", "Give the profile a name."},
      {"", "Give the profile a name."},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto r = f.call("create_profile", {{"name", c.name}});
    if (c.error) {
      EXPECT_EQ(r.value, c.error) << c.name;
      EXPECT_FALSE(fs::exists(f.data() / "profiles")) << c.name;
    } else {
      ASSERT_TRUE(r.ok) << c.name << ": " << r.value;
      EXPECT_EQ(f.entry(r.value)["name"], std::string(trim(c.name)));
    }
  }
  Fixture f;
  f.create("SAM");
  EXPECT_EQ(f.call("create_profile", {{"name", " sam "}}).value, "There is already a profile called sam.");
  f.create("\xC3\x89mile");                      // Émile
  EXPECT_TRUE(f.call("create_profile", {{"name", "\xC3\xA9mile"}}).ok);  // émile differs outside ASCII
}

TEST(ProfilePins, FormatIsCheckedBeforeAnythingIsMade) {
  struct Case {
    Json pin;
    const char* error;
    bool has_pin;
  };
  const Case cases[] = {
      {nullptr, nullptr, false},  {"    ", nullptr, false},
      {" 1234 ", nullptr, true},  {"12345678", nullptr, true},
      {"12a4", "A PIN is 4 to 8 digits.", false}, {"123", "A PIN is 4 to 8 digits.", false},
      {"123456789", "A PIN is 4 to 8 digits.", false}, {"12 34", "A PIN is 4 to 8 digits.", false},
      {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94", "A PIN is 4 to 8 digits.", false},  // full-width
  };
  for (const auto& c : cases) {
    Fixture f;
    auto r = f.call("create_profile", {{"name", "Anna"}, {"pin", c.pin}});
    if (c.error) {
      EXPECT_EQ(r.value, c.error) << c.pin;
      EXPECT_FALSE(fs::exists(f.folder("anna"))) << c.pin;
      EXPECT_FALSE(fs::exists(f.data() / "profiles.json")) << c.pin;
      continue;
    }
    ASSERT_TRUE(r.ok) << c.pin << r.value;
    auto listed = f.ok("list_profiles")["profiles"][0];
    EXPECT_EQ(listed["hasPin"], c.has_pin) << c.pin;
    EXPECT_FALSE(listed.contains("pinHash"));
    std::string hash = f.entry("anna")["pinHash"];
    if (c.has_pin) {
      EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
      EXPECT_EQ(verify_pin("anna", hash, std::string(trim(c.pin.get<std::string>()))), PinMatch::right);
      EXPECT_EQ(verify_pin("anna-2", hash, std::string(trim(c.pin.get<std::string>()))), PinMatch::wrong);
    }
  }
}

TEST(ProfilePins, OlderHashFormVerifiesAndIsUpgradedOnTheNextRightEntry) {
  std::string old = sha256_pin_hash("anna", " 4321 ");
  EXPECT_EQ(old.size(), 64u);
  EXPECT_EQ(old, sha256_pin_hash("anna", "4321"));
  EXPECT_NE(old, sha256_pin_hash("ben", "4321"));
  EXPECT_EQ(verify_pin("anna", old, "4321"), PinMatch::right_old_form);
  EXPECT_EQ(verify_pin("anna", old, "4322"), PinMatch::wrong);
  EXPECT_EQ(verify_pin("anna", "", ""), PinMatch::wrong);

  Fixture f;
  f.create("Anna");
  f.create("Ben");
  Json reg = f.registry();
  reg["profiles"][0]["pinHash"] = old;
  ASSERT_TRUE(write_json_atomic(f.data() / "profiles.json", reg));
  EXPECT_EQ(f.call("switch_profile", {{"id", "anna"}, {"pin", "1111"}}).value, "Wrong PIN.");
  EXPECT_EQ(f.entry("anna")["pinHash"], old);
  f.ok("switch_profile", {{"id", "anna"}, {"pin", "4321"}});
  std::string upgraded = f.entry("anna")["pinHash"];
  EXPECT_TRUE(upgraded.starts_with("$argon2id$"));
  f.ok("switch_profile", {{"id", "anna"}, {"pin", "4321"}});
}

TEST(ProfileCommands, SwitchMatrix) {
  Fixture f;
  f.create("Anna", "1234");
  f.create("Ben");
  struct Case {
    const char* id;
    Json pin;
    const char* error;
  };
  const Case cases[] = {
      {"ben", nullptr, nullptr},    {"ben", "9999", nullptr},       {"ben", "not a pin", nullptr},
      {"anna", nullptr, "PIN needed."}, {"anna", "  ", "PIN needed."}, {"anna", "1235", "Wrong PIN."},
      {"anna", " 1234 ", nullptr},  {"anna", "1234", nullptr},      {"carl", "1234", "No such profile."},
      {"ANNA", "1234", "No such profile."},
  };
  for (const auto& c : cases) {
    f.t.clock->advance(std::chrono::seconds(61));
    Json before = f.registry();
    auto r = f.call("switch_profile", {{"id", c.id}, {"pin", c.pin}});
    if (c.error) {
      EXPECT_EQ(r.value, c.error) << c.id << " " << c.pin;
      EXPECT_EQ(f.registry(), before);
    } else {
      ASSERT_TRUE(r.ok) << c.id << " " << c.pin << r.value;
      EXPECT_TRUE(r.value.is_null());
      EXPECT_EQ(f.registry()["current"], c.id);
      EXPECT_EQ(f.entry(c.id)["lastUsed"], local_timestamp(f.t.app));
      EXPECT_EQ(f.entry(c.id)["createdAt"], "2027-01-14T18:32:05");
    }
  }
}

TEST(ProfilePins, WrongTriesWaitLongerAndLongerAcrossRestartsUntilARightOne) {
  Fixture f;
  f.create("Anna", "1234");
  f.create("Ben");
  for (const char* command : {"switch_profile", "set_pin", "delete_profile", "export_profile", "import_profile"})
    EXPECT_EQ(f.d.runs_of(command), Runs::task) << command;
  auto switch_to = [&](const char* pin) { return f.call("switch_profile", {{"id", "anna"}, {"pin", pin}}).value; };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(switch_to("0000"), "Wrong PIN.") << i;
  // While the wait runs, even the right PIN is not tried, and nothing is counted.
  EXPECT_EQ(switch_to("1234"), "Too many wrong PINs. Try again in 2 seconds.");
  f.t.clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(switch_to("0000"), "Too many wrong PINs. Try again in 1 second.");
  f.t.clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(switch_to("0000"), "Wrong PIN.");
  EXPECT_EQ(switch_to("1234"), "Too many wrong PINs. Try again in 4 seconds.");
  // Blank PINs are no tries.
  EXPECT_EQ(switch_to("  "), "PIN needed.");
  // The wait holds for every PIN command and after a restart.
  Dispatcher restarted{f.t.app};
  register_profiles_commands(restarted);
  EXPECT_EQ(TestApp::call(restarted, "switch_profile", {{"id", "anna"}, {"pin", "1234"}}).value,
            "Too many wrong PINs. Try again in 4 seconds.");
  EXPECT_EQ(f.call("set_pin", {{"id", "anna"}, {"old", "1234"}, {"new", "5678"}}).value,
            "Too many wrong PINs. Try again in 4 seconds.");
  EXPECT_EQ(f.call("delete_profile", {{"id", "anna"}, {"pin", "1234"}}).value,
            "Too many wrong PINs. Try again in 4 seconds.");
  // A right PIN after the wait clears the count: the next wrong one costs no wait.
  f.t.clock->advance(std::chrono::seconds(4));
  f.ok("switch_profile", {{"id", "anna"}, {"pin", "1234"}});
  EXPECT_FALSE(fs::exists(f.folder("anna") / "pin-tries.json"));
  EXPECT_EQ(switch_to("0000"), "Wrong PIN.");
  f.ok("switch_profile", {{"id", "anna"}, {"pin", "1234"}});

  // The wait doubles from 2 seconds to at most 5 minutes.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(f.t.clock->now().time_since_epoch()).count();
  const std::pair<int, std::int64_t> doubling[] = {{4, 2}, {5, 4}, {11, 256}, {12, 300}, {40, 300}};
  for (const auto& [before, wait] : doubling) {
    testing::put_file(f.folder("anna") / "pin-tries.json", Json({{"wrong", before}, {"until", 0}}).dump());
    EXPECT_EQ(switch_to("0000"), "Wrong PIN.");
    EXPECT_EQ(read_json(f.folder("anna") / "pin-tries.json"), Json({{"wrong", before + 1}, {"until", now + wait}})) << before;
  }
  // A clock set back never makes a wait longer than the longest.
  testing::put_file(f.folder("anna") / "pin-tries.json", Json({{"wrong", 9}, {"until", now + 86400}}).dump());
  EXPECT_EQ(switch_to("1234"), "Too many wrong PINs. Try again in 300 seconds.");
  f.t.clock->advance(std::chrono::seconds(300));
  f.ok("switch_profile", {{"id", "anna"}, {"pin", "1234"}});
}

TEST(ProfilePins, ATryWhoseCountCannotBeWrittenIsNeverChecked) {
  Fixture f;
  f.create("Anna", "1234");
  f.create("Ben");
  Json before = f.registry();
  f.disk_full("pin-tries.json");
  const std::string refused = "The PIN was not checked, since this try could not be recorded. " + kDiskFull;
  for (const char* pin : {"0000", "1234"}) {
    EXPECT_EQ(f.call("switch_profile", {{"id", "anna"}, {"pin", pin}}).value, refused) << pin;
    EXPECT_EQ(f.call("set_pin", {{"id", "anna"}, {"old", pin}, {"new", "5678"}}).value, refused) << pin;
    EXPECT_EQ(f.call("export_profile", {{"id", "anna"}, {"pin", pin}}).value, refused) << pin;
    EXPECT_EQ(f.call("delete_profile", {{"id", "anna"}, {"pin", pin}}).value, refused) << pin;
  }
  EXPECT_EQ(f.registry(), before);
  // A profile without a PIN counts no tries, so it still opens.
  f.ok("switch_profile", {{"id", "ben"}});
  f.disk_full("");
  f.ok("switch_profile", {{"id", "anna"}, {"pin", "1234"}});
}

TEST(ProfilePins, TheFolderKeepsTheHashSoARebuiltListKeepsEveryPin) {
  Fixture f;
  f.create("Anna", "1234");
  f.create("Ben");
  f.create("Cat");  // made and never studied: its folder stays empty
  f.ok("set_pin", {{"id", "ben"}, {"new", "5678"}});
  f.ok("set_pin", {{"id", "cat"}, {"new", "1111"}});
  f.ok("set_pin", {{"id", "cat"}, {"old", "1111"}});
  EXPECT_TRUE(fs::is_empty(f.folder("cat")));
  // Ben's folder kept no copy (a profile made before it did): the damaged list's whole entry still gives it.
  fs::remove(f.folder("ben") / "pin.json");
  testing::put_file(f.data() / "profiles.json", f.registry().dump() + "}");
  Json list = f.ok("list_profiles");
  std::vector<std::pair<std::string, bool>> pins;
  for (const auto& p : list["profiles"]) pins.emplace_back(p["id"], p["hasPin"]);
  EXPECT_EQ(pins, (std::vector<std::pair<std::string, bool>>{{"anna", true}, {"ben", true}, {"cat", false}}));
  EXPECT_EQ(f.call("switch_profile", {{"id", "anna"}}).value, "PIN needed.");
  EXPECT_EQ(f.call("switch_profile", {{"id", "anna"}, {"pin", "5678"}}).value, "Wrong PIN.");
  f.ok("switch_profile", {{"id", "anna"}, {"pin", "1234"}});
  f.ok("switch_profile", {{"id", "ben"}, {"pin", "5678"}});
  f.ok("switch_profile", {{"id", "cat"}});
  // Opening Ben with his PIN gave his folder its copy back.
  testing::put_file(f.data() / "profiles.json", "not json");
  EXPECT_EQ(f.ok("list_profiles")["profiles"][1]["hasPin"], true);
}

TEST(ProfileCommands, AFullDiskLeavesNoFolderBehind) {
  const Json bundle = {{"kestroProfile", 1}, {"name", "Anna"}, {"state", {{"s", 1}}}};
  const std::pair<const char*, Json> calls[] = {
      {"create_profile", {{"name", "Anna"}}},
      {"create_profile", {{"name", "Anna"}, {"pin", "1234"}}},
      {"import_profile", {{"bundle", bundle}}},
  };
  for (const auto& [command, args] : calls) {
    Fixture f;
    f.disk_full();
    EXPECT_EQ(f.call(command, args).value, kDiskFull) << command << args;
    EXPECT_FALSE(fs::exists(f.data() / "profiles")) << command << args;
    EXPECT_FALSE(fs::exists(f.data() / "profiles.json")) << command << args;
    // Beside another profile, only the new folder goes.
    Fixture g;
    g.create("Ben");
    g.disk_full();
    EXPECT_EQ(g.call(command, args).value, kDiskFull) << command << args;
    EXPECT_FALSE(fs::exists(g.folder("anna"))) << command << args;
    EXPECT_TRUE(fs::is_directory(g.folder("ben"))) << command << args;
  }
}

TEST(ProfileCommands, Rename) {
  Fixture f;
  f.create("anna", "1234");
  f.create("Ben");
  f.ok("rename_profile", {{"id", "anna"}, {"name", " ANNA "}});
  EXPECT_EQ(f.entry("anna")["name"], "ANNA");
  EXPECT_EQ(f.call("rename_profile", {{"id", "ben"}, {"name", "Anna"}}).value, "There is already a profile called Anna.");
  EXPECT_EQ(f.call("rename_profile", {{"id", "nobody"}, {"name", "ben"}}).value,
            "There is already a profile called ben.");
  EXPECT_EQ(f.call("rename_profile", {{"id", "nobody"}, {"name", "Cat"}}).value, "No such profile.");
  EXPECT_EQ(f.call("rename_profile", {{"id", "ben"}, {"name", "  "}}).value, "Give the profile a name.");
  f.ok("rename_profile", {{"id", "ben"}, {"name", std::string(60, 'x')}});
  EXPECT_EQ(f.entry("ben")["name"], std::string(60, 'x'));
  EXPECT_TRUE(fs::is_directory(f.folder("ben")));
}

TEST(ProfileCommands, SetPinMatrix) {
  Fixture f;
  f.create("Anna");
  struct Step {
    Json old_pin;
    Json new_pin;
    const char* error;
    bool has_pin_after;
  };
  const Step steps[] = {
      {nullptr, "1234", nullptr, true},
      {nullptr, "5678", "Wrong PIN.", true},
      {"  ", "5678", "Wrong PIN.", true},
      {"4321", "5678", "Wrong PIN.", true},
      {"1234", "12345678x", "A PIN is 4 to 8 digits.", true},
      {" 1234 ", " 87654321 ", nullptr, true},
      {"87654321", "", nullptr, false},
      {"whatever", nullptr, nullptr, false},
      {"ignored", "2468", nullptr, true},
      {"2468", nullptr, nullptr, false},
  };
  for (const auto& s : steps) {
    Json before = f.registry();
    auto r = f.call("set_pin", {{"id", "anna"}, {"old", s.old_pin}, {"new", s.new_pin}});
    if (s.error) {
      EXPECT_EQ(r.value, s.error) << s.old_pin << " " << s.new_pin;
      EXPECT_EQ(f.registry(), before);
    } else {
      EXPECT_TRUE(r.ok) << s.old_pin << " " << s.new_pin << r.value;
    }
    EXPECT_EQ(f.ok("list_profiles")["profiles"][0]["hasPin"], s.has_pin_after) << s.old_pin << " " << s.new_pin;
  }
  // The last good PIN set was 87654321 then removed; set again and check the old one was replaced.
  f.ok("set_pin", {{"id", "anna"}, {"new", "1357"}});
  EXPECT_EQ(f.call("switch_profile", {{"id", "anna"}, {"pin", "2468"}}).value, "Wrong PIN.");
  f.ok("switch_profile", {{"id", "anna"}, {"pin", "1357"}});
  EXPECT_EQ(f.call("set_pin", {{"id", "ben"}}).value, "No such profile.");
}

TEST(ProfileCommands, DeleteMatrix) {
  struct Case {
    std::vector<const char*> names;  // the first gets the PIN 1234
    const char* current;             // the profile switched to before deleting
    const char* id;
    Json pin;
    const char* error;
    const char* current_after;
  };
  const Case cases[] = {
      {{"Anna"}, "anna", "anna", "1234", "You cannot delete the only profile.", "anna"},
      {{"Anna"}, "anna", "nobody", nullptr, "You cannot delete the only profile.", "anna"},
      {{"Anna", "Ben"}, "ben", "nobody", nullptr, "No such profile.", "ben"},
      {{"Anna", "Ben"}, "ben", "anna", nullptr, "Wrong PIN.", "ben"},
      {{"Anna", "Ben"}, "ben", "anna", "  ", "Wrong PIN.", "ben"},
      {{"Anna", "Ben"}, "ben", "anna", "4321", "Wrong PIN.", "ben"},
      {{"Anna", "Ben"}, "ben", "anna", " 1234 ", nullptr, "ben"},
      {{"Anna", "Ben", "Cat"}, "cat", "cat", nullptr, nullptr, "anna"},
      {{"Anna", "Ben", "Cat"}, "anna", "anna", "1234", nullptr, "ben"},
      {{"Anna", "Ben", "Cat"}, "anna", "ben", "ignored", nullptr, "anna"},
  };
  for (const auto& c : cases) {
    Fixture f;
    bool first = true;
    for (const char* name : c.names) {
      f.create(name, first ? Json("1234") : Json(nullptr));
      first = false;
    }
    f.ok("switch_profile", {{"id", c.current}, {"pin", "1234"}});
    testing::put_file(f.folder(c.id) / "state.json", "{\"mine\":1}");
    Json before = f.registry();
    auto r = f.call("delete_profile", {{"id", c.id}, {"pin", c.pin}});
    std::string label = std::string(c.id) + " with " + c.pin.dump();
    if (c.error) {
      EXPECT_EQ(r.value, c.error) << label;
      EXPECT_EQ(f.registry(), before) << label;
      EXPECT_TRUE(fs::exists(f.folder(c.id) / "state.json")) << label;
    } else {
      ASSERT_TRUE(r.ok) << label << r.value;
      EXPECT_TRUE(f.entry(c.id).is_null()) << label;
      EXPECT_FALSE(fs::exists(f.folder(c.id))) << label;
      EXPECT_EQ(testing::file_text(f.data() / "profiles" / ("_deleted-" + std::string(c.id) + "-20270114-183205") / "state.json"),
                "{\"mine\":1}")
          << label;
    }
    EXPECT_EQ(f.registry()["current"], c.current_after) << label;
  }
}

TEST(ProfileCommands, DeleteNeverReplacesAFolderAndIsUndoneWhenTheListCannotBeWritten) {
  Fixture f;
  f.create("Anna");
  f.create("Ben");
  // Deleting twice in one second gives a second name rather than replacing the first folder.
  fs::create_directories(f.data() / "profiles" / "_deleted-anna-20270114-183205");
  f.ok("delete_profile", {{"id", "anna"}});
  EXPECT_TRUE(fs::is_directory(f.data() / "profiles" / "_deleted-anna-20270114-183205-2"));
  // Deleting and creating again gives the id back with an empty folder.
  EXPECT_EQ(f.create("Anna"), "anna");
  EXPECT_TRUE(fs::is_empty(f.folder("anna")));

  testing::put_file(f.folder("ben") / "state.json", "{}");
  Json before = f.registry();
  f.t.files->fail_at = testing::FailingFileOps::Step::rename;
  EXPECT_EQ(f.call("delete_profile", {{"id", "ben"}}).value, f.t.files->message);
  f.t.files->fail_at = testing::FailingFileOps::Step::none;
  EXPECT_EQ(f.registry(), before);
  EXPECT_TRUE(fs::exists(f.folder("ben") / "state.json"));

  // The entry is gone before the folder moves, so a crash between loses nothing.
  struct OrderOps final : platform::FileOps {
    fs::path folder;
    bool folder_there_when_written = false;
    Status create_write_sync(const fs::path& path, std::string_view bytes, unsigned mode) override {
      return real.create_write_sync(path, bytes, mode);
    }
    Status rename(const fs::path& from, const fs::path& to) override {
      if (to.filename() == "profiles.json") folder_there_when_written = fs::exists(folder / "state.json");
      return real.rename(from, to);
    }
    Status sync_dir(const fs::path& dir) override { return real.sync_dir(dir); }
    Status remove(const fs::path& path) override { return real.remove(path); }
    platform::PosixFileOps real;
  };
  auto order = std::make_shared<OrderOps>();
  order->folder = f.folder("ben");
  f.t.app.files = order;
  f.create("Cat");
  f.ok("delete_profile", {{"id", "ben"}});
  EXPECT_TRUE(order->folder_there_when_written);
  EXPECT_FALSE(fs::exists(f.folder("ben")));
  f.t.app.files = f.t.files;
  f.ok("create_profile", {{"name", "Ben"}});

  // A folder removed by hand: only the entry goes.
  fs::remove_all(f.folder("ben"));
  f.ok("delete_profile", {{"id", "ben"}});
  EXPECT_TRUE(f.entry("ben").is_null());
}

TEST(Registry, Reader) {
  const char* full = R"({"createdAt":"c","id":"anna","lastUsed":"l","name":"Anna","pinHash":""})";
  struct Case {
    std::string file;
    bool usable;
  };
  const Case cases[] = {
      {std::string(R"({"current":"anna","profiles":[)") + full + "]}", true},
      {R"({"current":"anna","profiles":[{"id":"anna","name":"Anna"}],"extra":5})", true},
      {R"({"current":"anna","profiles":[{"id":"anna","name":"Anna","pinHash":null}]})", false},
      {R"({"current":"anna","profiles":[{"id":"anna"}]})", false},
      {R"({"current":"anna","profiles":[{"id":7,"name":"Anna"}]})", false},
      {R"({"current":"anna","profiles":["anna"]})", false},
      {R"({"profiles":[{"id":"anna","name":"Anna"}]})", false},
      {R"({"current":null,"profiles":[{"id":"anna","name":"Anna"}]})", false},
      {R"({"current":"anna","profiles":{}})", false},
      {R"([])", false},
  };
  for (const auto& c : cases) {
    auto read = read_registry(Json::parse(c.file));
    EXPECT_EQ(read.has_value(), c.usable) << c.file;
  }
  auto lenient = read_registry(Json::parse(R"({"current":"x","profiles":[{"id":"anna","name":"Anna"}]})"));
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->current, "x");
  EXPECT_EQ(lenient->profiles[0].pinHash, "");
  EXPECT_EQ(lenient->profiles[0].createdAt, "");
  EXPECT_EQ(lenient->profiles[0].lastUsed, "");
  EXPECT_EQ(pretty_json(registry_json(*lenient)),
            "{\n  \"current\": \"x\",\n  \"profiles\": [\n    {\n      \"createdAt\": \"\",\n      \"id\": \"anna\",\n"
            "      \"lastUsed\": \"\",\n      \"name\": \"Anna\",\n      \"pinHash\": \"\"\n    }\n  ]\n}");
}

TEST(Registry, LoadingFromTheFolder) {
  struct Case {
    const char* registry;  // nullptr: no profiles.json
    bool older_layout;     // a top-level state.json
    Json list;             // what list_profiles answers
    bool file_kept;        // profiles.json unchanged on disk
  };
  Json me = {{"current", "me"},
             {"profiles", {{{"id", "me"}, {"name", "Me"}, {"hasPin", false},
                            {"createdAt", "2027-01-14T18:32:05"}, {"lastUsed", "2027-01-14T18:32:05"}}}}};
  Json empty = {{"current", ""}, {"profiles", Json::array()}};
  const Case cases[] = {
      {nullptr, false, empty, true},
      {nullptr, true, me, false},
      {R"({"current":"","profiles":[]})", false, empty, true},
      {R"({"current":"","profiles":[]})", true, me, false},
      {R"({"current":"me","profiles":[{"id":"me","name":"Me","pinHash":null}]})", false, empty, true},
      {"not json", false, empty, true},
      {R"({"current":"a","profiles":[{"id":"a","name":"A","pinHash":"x"}]})", true,
       {{"current", "a"}, {"profiles", {{{"id", "a"}, {"name", "A"}, {"hasPin", true}, {"createdAt", ""}, {"lastUsed", ""}}}}},
       true},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.registry) testing::put_file(f.data() / "profiles.json", c.registry);
    if (c.older_layout) testing::put_file(f.data() / "state.json", "{\"legacy\":1}");
    EXPECT_EQ(f.ok("list_profiles"), c.list) << (c.registry ? c.registry : "(none)");
    if (c.registry) {
      EXPECT_EQ(testing::file_text(f.data() / "profiles.json") == c.registry, c.file_kept) << c.registry;
    } else {
      EXPECT_EQ(!fs::exists(f.data() / "profiles.json"), c.file_kept);
    }
  }
}

TEST(Registry, OlderLayoutMovesIntoMeWithoutReplacingAnything) {
  Fixture f;
  testing::put_file(f.data() / "state.json", "{\"s\":1}");
  testing::put_file(f.data() / "config.json", "{\"c\":1}");
  testing::put_file(f.data() / "backups" / "backup-1.json", "{}");
  testing::put_file(f.folder("me") / "config.json", "{\"kept\":1}");
  f.ok("list_profiles");
  EXPECT_EQ(testing::file_text(f.folder("me") / "state.json"), "{\"s\":1}");
  EXPECT_FALSE(fs::exists(f.data() / "state.json"));
  // The file already in the folder stays, and so does the older one beside it.
  EXPECT_EQ(testing::file_text(f.folder("me") / "config.json"), "{\"kept\":1}");
  EXPECT_EQ(testing::file_text(f.data() / "config.json"), "{\"c\":1}");
  EXPECT_TRUE(fs::exists(f.folder("me") / "backups" / "backup-1.json"));
  EXPECT_EQ(f.registry()["current"], "me");

  Fixture g;
  testing::put_file(g.data() / "state.json", "{}");
  testing::put_file(g.data() / "backups" / "old.json", "{}");
  testing::put_file(g.folder("me") / "backups" / "new.json", "{}");
  g.ok("list_profiles");
  EXPECT_TRUE(fs::exists(g.data() / "backups" / "old.json"));
  EXPECT_FALSE(fs::exists(g.folder("me") / "backups" / "old.json"));
}

TEST(Registry, AnUnusableFileIsSetAsideBeforeItIsReplaced) {
  Fixture f;
  testing::put_file(f.data() / "profiles.json", "{\"current\":\"anna\",\"profiles\":[{\"id\":\"anna\"");
  f.create("Ben");
  EXPECT_EQ(testing::file_text(f.data() / "profiles.unusable-20270114-183205.json"),
            "{\"current\":\"anna\",\"profiles\":[{\"id\":\"anna\"");
  EXPECT_EQ(f.registry()["current"], "ben");
  // Once usable, the file is simply replaced.
  f.create("Cat");
  int set_aside = 0;
  for (const auto& e : fs::directory_iterator(f.data())) set_aside += e.path().filename().string().find("unusable") != std::string::npos;
  EXPECT_EQ(set_aside, 1);
}

TEST(Registry, ADamagedListIsRebuiltFromTheProfileFolders) {
  const std::string good =
      R"({"current":"ben","profiles":[{"createdAt":"2026-01-02T03:04:05","id":"anna","lastUsed":"2026-02-03T04:05:06",)"
      R"("name":"Anna Lee","pinHash":"x"},{"id":"ben","name":"Benedict"},{"id":"carl","name":"Carl"}]})";
  struct Case {
    std::string damaged;  // empty: a folder stands where the file should be
    std::vector<std::string> ids;    // the copy's order where it can still be read, then the other folders
    std::vector<std::string> names;
    std::string current;
    std::string anna_created;
  };
  const std::string now = "2027-01-14T18:32:05";
  const Case cases[] = {
      {"\xEF\xBB\xBF" + good, {"anna", "ben", "carl", "solo-kid"}, {"Anna Lee", "Benedict", "Carl", "Solo Kid"}, "ben",
       "2026-01-02T03:04:05"},
      // Cut off inside ben's entry: anna's is whole.
      {good.substr(0, good.find(R"({"id":"ben")") + 12), {"anna", "ben", "carl", "solo-kid"},
       {"Anna Lee", "Ben", "Carl", "Solo Kid"}, "ben", "2026-01-02T03:04:05"},
      {R"({"current":"anna","profiles":[{"id":"ben","name":"Anna Lee","pinHash":null},{"id":"anna","name":"anna lee"}]})",
       {"ben", "anna", "carl", "solo-kid"}, {"Anna Lee", "anna lee 2", "Carl", "Solo Kid"}, "anna", now},
      {"not json", {"anna", "ben", "carl", "solo-kid"}, {"Anna", "Ben", "Carl", "Solo Kid"}, "anna", now},
      {"", {"anna", "ben", "carl", "solo-kid"}, {"Anna", "Ben", "Carl", "Solo Kid"}, "anna", now},
  };
  for (const auto& c : cases) {
    Fixture f;
    testing::put_file(f.folder("anna") / "state.json", "{\"done\":1}");
    testing::put_file(f.folder("ben") / "config.json", "{}");
    testing::put_file(f.folder("solo-kid") / "state.json", "{}");
    fs::create_directories(f.folder("carl"));  // made and never studied: brought back too
    testing::put_file(f.data() / "profiles" / "_deleted-dan-20260101-000000" / "state.json", "{}");
    if (c.damaged.empty()) {
      fs::create_directories(f.data() / "profiles.json");
    } else {
      testing::put_file(f.data() / "profiles.json", c.damaged);
    }
    const fs::path copy = f.data() / "profiles.unusable-20270114-183205.json";
    Json list = f.ok("list_profiles");
    std::vector<std::string> ids, names;
    for (const auto& p : list["profiles"]) {
      ids.push_back(p["id"]);
      names.push_back(p["name"]);
      EXPECT_EQ(p["hasPin"], false) << c.damaged;  // "x" and null are no PIN hashes
    }
    EXPECT_EQ(ids, c.ids) << c.damaged;
    EXPECT_EQ(names, c.names) << c.damaged;
    EXPECT_EQ(list["current"], c.current) << c.damaged;
    EXPECT_EQ(f.entry("anna")["createdAt"], c.anna_created) << c.damaged;
    EXPECT_EQ(list["notice"],
              "Your profile list was damaged, so it was rebuilt from the profile folders; the damaged copy was kept as " +
                  copy.string() + ".")
        << c.damaged;
    if (c.damaged.empty()) {
      EXPECT_TRUE(fs::is_directory(copy));
    } else {
      EXPECT_EQ(testing::file_text(copy), c.damaged);
    }
    // Told once; the student's work is where it was, and the name cannot be taken again.
    EXPECT_FALSE(f.ok("list_profiles").contains("notice")) << c.damaged;
    EXPECT_FALSE(f.registry().contains("rebuiltFrom"));
    f.ok("switch_profile", {{"id", "anna"}});
    EXPECT_EQ(f.ok("load_state"), Json({{"done", 1}}));
    EXPECT_EQ(f.call("create_profile", {{"name", c.names[0]}}).value,
              "There is already a profile called " + c.names[0] + ".");
  }
}

TEST(Registry, StartSweepsOldTemporaryFilesFromTheDataAndProfileFolders) {
  Fixture f;
  f.create("Anna");
  auto aged = [&](const fs::path& path, std::chrono::seconds age) {
    testing::put_file(path, "{");
    const std::time_t when = std::chrono::system_clock::to_time_t(f.t.clock->now() - age);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  };
  const fs::path gone[] = {f.data() / "settings.json.41-0-0a1b2c3d.json.tmp",
                           f.folder("anna") / "state.json.41-1-0a1b2c3d.json.tmp",
                           f.data() / "profiles" / "unlisted" / "config.json.41-2-0a1b2c3d.json.tmp"};
  const fs::path kept[] = {f.data() / "profiles.json.41-3-0a1b2c3d.json.tmp",
                           f.folder("anna") / "state.json.tmp",
                           f.folder("anna") / "backups" / "x.json.41-4-0a1b2c3d.json.tmp"};
  for (const auto& path : gone) aged(path, std::chrono::minutes(61));
  aged(kept[0], std::chrono::minutes(59));
  aged(kept[1], std::chrono::hours(5));
  aged(kept[2], std::chrono::hours(5));
  sweep_temporary_files(f.t.app);
  for (const auto& path : gone) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;

  // No data folder yet: nothing is made.
  Fixture fresh;
  fs::remove_all(fresh.data());
  sweep_temporary_files(fresh.t.app);
  EXPECT_FALSE(fs::exists(fresh.data()));
}

TEST(Registry, AnIdThatTriesToLeaveItsFolderIsRefused) {
  const char* ids[] = {"../escape", "..", ".", "", "_deleted-x", "a/b", "/tmp/x", "Anna", "anna\\x"};
  for (const char* id : ids) {
    Fixture f;
    testing::put_file(f.data() / "escape" / "state.json", "{\"outside\":true}");
    Json reg = {{"current", id},
                {"profiles", {{{"id", id}, {"name", "Odd"}}, {{"id", "ben"}, {"name", "Ben"}}}}};
    testing::put_file(f.data() / "profiles.json", reg.dump());
    std::string bad = "That profile's entry is damaged, so it can't be used.";
    EXPECT_EQ(f.call("load_state").value, bad) << id;
    EXPECT_EQ(f.call("save_state", {{"state", {{"x", 1}}}}).value, bad) << id;
    EXPECT_EQ(f.call("state_path").value, bad) << id;
    EXPECT_EQ(f.call("switch_profile", {{"id", id}}).value, bad) << id;
    EXPECT_EQ(f.call("rename_profile", {{"id", id}, {"name", "New"}}).value, bad) << id;
    EXPECT_EQ(f.call("set_pin", {{"id", id}, {"new", "1234"}}).value, bad) << id;
    EXPECT_EQ(f.call("delete_profile", {{"id", id}}).value, bad) << id;
    EXPECT_EQ(f.call("export_profile", {{"id", id}}).value, bad) << id;
    // The entry stays in the file, and nothing outside profiles/ was touched.
    EXPECT_EQ(f.registry(), reg) << id;
    EXPECT_EQ(testing::file_text(f.data() / "escape" / "state.json"), "{\"outside\":true}") << id;
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(f.data())) top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"escape", "profiles.json"})) << id;
    // The other profiles still work.
    f.ok("switch_profile", {{"id", "ben"}});
    EXPECT_EQ(f.ok("state_path"), (f.folder("ben") / "state.json").string());
  }
}

TEST(ProgressFile, StoredAsSentWithSortedKeys) {
  Fixture f;
  EXPECT_EQ(f.call("load_state").value, "Create your account first.");
  EXPECT_EQ(f.call("save_state", {{"state", 1}}).value, "Create your account first.");
  f.create("Anna");
  fs::path file = f.folder("anna") / "state.json";
  EXPECT_EQ(f.ok("state_path"), file.string());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(f.ok("load_state").is_null());
  Json doc = Json::parse(R"({"b":2,"a":{"d":1,"c":[3,{"z":0,"y":null}]}})");
  f.ok("save_state", {{"state", doc}});
  EXPECT_EQ(testing::file_text(file), R"({"a":{"c":[3,{"y":null,"z":0}],"d":1},"b":2})");
  EXPECT_EQ(f.ok("load_state"), doc);
  EXPECT_LT(testing::file_text(file).find("\"c\""), testing::file_text(file).find("\"d\""));
  EXPECT_LT(testing::file_text(file).find("\"a\""), testing::file_text(file).find("\"b\""));
  f.ok("save_state", {{"state", nullptr}});
  EXPECT_EQ(testing::file_text(file), "null");
  EXPECT_TRUE(f.ok("load_state").is_null());
  EXPECT_FALSE(f.call("save_state").ok);

  // A file that is not a progress document, met first by a save, is kept aside too.
  testing::put_file(file, "[1, 2]");
  const fs::path copy = f.folder("anna") / "state.unusable-20270114-183205.json";
  EXPECT_EQ(f.ok("save_state", {{"state", {{"new", 1}}}}),
            Json({{"notice", "Your progress file was damaged, so it was kept aside as " + copy.string() +
                                 "; what you see here is saved from now on."}}));
  EXPECT_EQ(testing::file_text(copy), "[1, 2]");
  EXPECT_TRUE(f.ok("save_state", {{"state", {{"new", 1}}}}).is_null());
  EXPECT_EQ(f.ok("load_state"), Json({{"new", 1}}));

  // A file another hand rewrote after this program's last save is checked again, even at the same size.
  testing::put_file(file, "{\"new\":1,");
  f.t.clock->advance(std::chrono::seconds(1));
  f.ok("save_state", {{"state", {{"new", 1}}}});
  EXPECT_EQ(testing::file_text(f.folder("anna") / "state.unusable-20270114-183206.json"), "{\"new\":1,");
  EXPECT_EQ(f.ok("load_state"), Json({{"new", 1}}));

  // A failed write keeps the previous file whole.
  f.t.files->fail_at = testing::FailingFileOps::Step::rename;
  EXPECT_EQ(f.call("save_state", {{"state", 5}}).value, f.t.files->message);
  EXPECT_EQ(f.ok("load_state"), Json({{"new", 1}}));
}

TEST(ProgressFile, ADamagedFileIsKeptAsideAndSaidOnce) {
  struct Case {
    const char* text;
    bool damaged;
  };
  const Case cases[] = {{"{\"half\":", true}, {"[{\"topics\": {}}]", true}, {"\"text\"", true}, {"42", true},
                        {"\xEF\xBB\xBF{}", true}, {"null", false}, {"{\"a\": 1}", false}};
  for (const auto& c : cases) {
    Fixture f;
    f.create("Anna");
    const fs::path file = f.folder("anna") / "state.json";
    const fs::path copy = f.folder("anna") / "state.unusable-20270114-183205.json";
    testing::put_file(file, c.text);
    auto r = f.call("load_state");
    if (!c.damaged) {
      EXPECT_TRUE(r.ok) << c.text;
      EXPECT_EQ(r.value, Json::parse(c.text)) << c.text;
      EXPECT_EQ(testing::file_text(file), c.text);
      continue;
    }
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.value, "Your progress file was damaged, so it was kept aside as " + copy.string() +
                           "; what you see here is saved from now on.")
        << c.text;
    EXPECT_EQ(testing::file_text(copy), c.text);
    EXPECT_FALSE(fs::exists(file)) << c.text;
    // Said once: the next start finds no file, and the copy is never replaced.
    EXPECT_TRUE(f.ok("load_state").is_null()) << c.text;
    f.ok("save_state", {{"state", {{"new", 1}}}});
    EXPECT_EQ(testing::file_text(copy), c.text);
  }
}

TEST(ProgressFile, ProfileDirRecreatesAMissingFolder) {
  Fixture f;
  f.create("Anna");
  fs::remove_all(f.folder("anna"));
  auto dir = profile_dir(f.t.app);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, f.folder("anna"));
  EXPECT_TRUE(fs::is_directory(*dir));
  testing::put_file(f.data() / "profiles.json", R"({"current":"gone","profiles":[{"id":"anna","name":"Anna"}]})");
  EXPECT_EQ(profile_dir(f.t.app).error(), "Create your account first.");
}

TEST(ProfileExport, FileNames) {
  struct Case {
    const char* name;
    const char* stem;
  };
  const Case cases[] = {
      {"Anna Smith", "Anna-Smith"}, {"Zo\xC3\xAB Ng", "Zo--Ng"}, {"李明", "--"}, {" Al ", "-Al-"}, {"A.B_c9", "A-B-c9"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_stem(c.name), c.stem) << c.name;

  Fixture f;
  f.create("Zo\xC3\xAB Ng");
  fs::path want = f.data() / "exports" / "Zo--Ng-2027-01-14.kqprofile.json";
  EXPECT_EQ(f.ok("export_profile", {{"id", "zo--ng"}}), want.string());
  Json bundle = read_json(want).value();
  EXPECT_EQ(bundle, Json({{"kestroProfile", 1}, {"name", "Zo\xC3\xAB Ng"}, {"exportedAt", "2027-01-14T18:32:05"},
                          {"state", nullptr}, {"config", nullptr}}));
  EXPECT_TRUE(testing::file_text(want).starts_with("{\n  \"config\": null,\n  \"exportedAt\""));
  f.ok("save_state", {{"state", {{"done", true}}}});
  f.t.clock->advance(std::chrono::hours(1));
  EXPECT_EQ(f.ok("export_profile", {{"id", "zo--ng"}}), want.string());
  EXPECT_EQ(read_json(want).value()["state"], Json({{"done", true}}));
  EXPECT_EQ(f.call("export_profile", {{"id", "nobody"}}).value, "No such profile.");
}

TEST(ProfileExport, APinProfileGoesOutOnlyWithItsPinAndComesInKeepingIt) {
  Fixture f;
  f.create("Anna", "1234");
  f.ok("save_state", {{"state", {{"diary", "mine"}}}});
  f.create("Ben");
  const fs::path file = f.data() / "exports" / "Anna-2027-01-14.kqprofile.json";
  const std::pair<Json, const char*> refused[] = {{nullptr, "PIN needed."}, {"  ", "PIN needed."}, {"9999", "Wrong PIN."}};
  for (const auto& [pin, error] : refused) {
    EXPECT_EQ(f.call("export_profile", {{"id", "anna"}, {"pin", pin}}).value, error) << pin;
    EXPECT_FALSE(fs::exists(file)) << pin;
  }
  EXPECT_EQ(f.ok("export_profile", {{"id", "anna"}, {"pin", " 1234 "}}), file.string());
  Json bundle = read_json(file).value();
  EXPECT_EQ(bundle["pinHash"], f.entry("anna")["pinHash"]);
  EXPECT_EQ(bundle["pinId"], "anna");
  EXPECT_FALSE(read_json(fs::path(f.ok("export_profile", {{"id", "ben"}}).get<std::string>())).value().contains("pinHash"));

  // Brought in again, the copy opens with Anna's PIN and nothing else.
  Json before = f.registry();
  for (const auto& [pin, error] : refused) {
    EXPECT_EQ(f.call("import_profile", {{"bundle", bundle}, {"pin", pin}}).value, error) << pin;
    EXPECT_EQ(f.registry(), before) << pin;
  }
  EXPECT_EQ(f.ok("import_profile", {{"bundle", bundle}, {"pin", "1234"}}), "anna-2");
  EXPECT_EQ(f.ok("list_profiles")["profiles"][2]["hasPin"], true);
  EXPECT_EQ(f.call("switch_profile", {{"id", "anna-2"}}).value, "PIN needed.");
  f.ok("switch_profile", {{"id", "anna-2"}, {"pin", "1234"}});
  EXPECT_EQ(f.ok("load_state"), Json({{"diary", "mine"}}));
  // A hash that is no hash, or without the id it was made for, opens nothing.
  for (const char* key : {"pinHash", "pinId"}) {
    Json broken = bundle;
    if (std::string(key) == "pinHash") broken[key] = "x";
    else broken.erase(key);
    EXPECT_EQ(f.call("import_profile", {{"bundle", broken}, {"pin", "1234"}}).value,
              "That profile file is damaged, so it can't be imported.") << key;
  }
}

TEST(ProfileImport, TheBundleMarker) {
  struct Case {
    std::string bundle;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"kestroProfile":1,"name":"Anna"})", true},
      {R"({"kestroProfile":1.0,"name":"Anna"})", false},
      {R"({"kestroProfile":"1","name":"Anna"})", false},
      {R"({"kestroProfile":true,"name":"Anna"})", false},
      {R"({"kestroProfile":2,"name":"Anna"})", false},
      {R"({"kestroProfile":-1,"name":"Anna"})", false},
      {R"({"name":"Anna"})", false},
      {R"([{"kestroProfile":1}])", false},
      {R"(1)", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto r = f.call("import_profile", {{"bundle", Json::parse(c.bundle)}});
    if (c.accepted) {
      EXPECT_EQ(r.value, "anna") << c.bundle;
    } else {
      EXPECT_EQ(r.value, "That is not a Orvane profile file.") << c.bundle;
      EXPECT_FALSE(fs::exists(f.data() / "profiles")) << c.bundle;
      EXPECT_FALSE(fs::exists(f.data() / "profiles.json")) << c.bundle;
    }
  }
}

TEST(ProfileImport, NamesAndContent) {
  Fixture f;
  f.create("Anna", "1234");
  Json bundle = {{"kestroProfile", 1}, {"name", " Anna "}, {"state", {{"b", 1}, {"a", 2}}}, {"config", nullptr}};
  EXPECT_EQ(f.ok("import_profile", {{"bundle", bundle}}), "anna-2");
  EXPECT_EQ(f.entry("anna-2")["name"], "Anna 2");
  EXPECT_EQ(f.entry("anna-2")["pinHash"], "");
  EXPECT_EQ(f.registry()["current"], "anna-2");
  EXPECT_EQ(read_json(f.folder("anna-2") / "state.json").value(), Json({{"a", 2}, {"b", 1}}));
  EXPECT_FALSE(fs::exists(f.folder("anna-2") / "config.json"));
  bundle["config"] = {{"examYear", 2028}};
  bundle.erase("state");
  EXPECT_EQ(f.ok("import_profile", {{"bundle", bundle}}), "anna-3");
  EXPECT_EQ(f.entry("anna-3")["name"], "Anna 3");
  EXPECT_FALSE(fs::exists(f.folder("anna-3") / "state.json"));
  EXPECT_EQ(read_json(f.folder("anna-3") / "config.json").value(), Json({{"examYear", 2028}}));

  EXPECT_EQ(f.ok("import_profile", {{"bundle", {{"kestroProfile", 1}, {"name", 42}}}}), "imported");
  EXPECT_EQ(f.entry("imported")["name"], "Imported");
  EXPECT_EQ(f.call("import_profile", {{"bundle", {{"kestroProfile", 1}, {"name", "  "}}}}).value,
            "Give the profile a name.");

  std::string forty(40, 'q');
  f.create(forty);
  Json before = f.registry();
  EXPECT_EQ(f.call("import_profile", {{"bundle", {{"kestroProfile", 1}, {"name", forty}}}}).value,
            "That name is too long.");
  EXPECT_EQ(f.registry(), before);
}

TEST(ProfileImport, UndoneWhenALaterWriteFails) {
  Fixture f;
  f.create("Ben");
  Json before = f.registry();
  auto ops = std::make_shared<PathFailingOps>();
  ops->prefix = "config.json";
  f.t.app.files = ops;
  Json bundle = {{"kestroProfile", 1}, {"name", "Anna"}, {"state", {{"s", 1}}}, {"config", {{"c", 1}}}};
  EXPECT_EQ(f.call("import_profile", {{"bundle", bundle}}).value, kDiskFull);
  EXPECT_EQ(f.registry(), before);
  EXPECT_FALSE(fs::exists(f.folder("anna")));

  // With no profile before, the registry goes back to none.
  Fixture g;
  g.t.app.files = ops;
  EXPECT_FALSE(g.call("import_profile", {{"bundle", bundle}}).ok);
  EXPECT_FALSE(fs::exists(g.data() / "profiles.json"));
  EXPECT_EQ(g.ok("list_profiles")["profiles"], Json::array());
}

TEST(AccountExport, SavedWholeUnderAFreshName) {
  Fixture f;
  fs::path downloads = f.t.root.path() / "Downloads";
  fs::create_directories(downloads);
  EXPECT_EQ(f.call("save_account_export", {{"text", "{\"account\": [1, 2"}}).value,
            "The download from Orvane wasn't complete. Try again.");
  EXPECT_EQ(f.call("save_account_export", {{"text", "{} {}"}}).value,
            "The download from Orvane wasn't complete. Try again.");
  EXPECT_TRUE(fs::is_empty(downloads));
  std::string text = " {\"b\": 1, \"a\": [true]}\n";
  const char* names[] = {"orvane-account-2027-01-14.json", "orvane-account-2027-01-14 (2).json",
                         "orvane-account-2027-01-14 (3).json"};
  for (const char* name : names) {
    EXPECT_EQ(f.ok("save_account_export", {{"text", text}}), (downloads / name).string());
    EXPECT_EQ(testing::file_text(downloads / name), text);
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(downloads)) ++files;
  EXPECT_EQ(files, 3u);

  f.t.files->fail_at = testing::FailingFileOps::Step::write;
  EXPECT_EQ(f.call("save_account_export", {{"text", text}}).value, f.t.files->message);
  f.t.files->fail_at = testing::FailingFileOps::Step::none;
  files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(downloads)) ++files;
  EXPECT_EQ(files, 3u);
}

TEST(AccountExport, WithoutDownloadsGoesToExports) {
  Fixture f;
  EXPECT_EQ(f.ok("save_account_export", {{"text", "[]"}}),
            (f.data() / "exports" / "orvane-account-2027-01-14.json").string());
  f.t.app.folders = std::make_shared<platform::FixedFolders>(f.t.root.path(), false);
  fs::create_directories(f.t.root.path() / "Downloads");
  EXPECT_EQ(f.ok("save_account_export", {{"text", "[]"}}),
            (f.data() / "exports" / "orvane-account-2027-01-14 (2).json").string());
}

TEST(ProfileCommands, AnswerThroughTheDispatcherWithArgumentChecks) {
  Fixture f;
  EXPECT_EQ(f.ok("list_profiles"), Json({{"current", ""}, {"profiles", Json::array()}}));
  EXPECT_FALSE(fs::exists(f.data() / "profiles.json"));
  EXPECT_FALSE(f.call("create_profile", {{"name", 5}}).ok);
  EXPECT_FALSE(f.call("switch_profile", Json::object()).ok);
  f.create("Anna");
  f.t.clock->advance(std::chrono::seconds(3));
  f.ok("switch_profile", {{"id", "anna"}});
  EXPECT_EQ(f.entry("anna")["lastUsed"], "2027-01-14T18:32:08");
  auto listed = f.call("list_profiles");
  EXPECT_EQ(listed.value.dump(),
            R"({"current":"anna","profiles":[{"createdAt":"2027-01-14T18:32:05","hasPin":false,"id":"anna",)"
            R"("lastUsed":"2027-01-14T18:32:08","name":"Anna"}]})");
  EXPECT_EQ(profile_list_reply(ProfileList{"a", {{"a", "A", true, "c", "l"}}}).dump(),
            R"({"current":"a","profiles":[{"id":"a","name":"A","hasPin":true,"createdAt":"c","lastUsed":"l"}]})");
}

}  // namespace
}  // namespace orvane
