#include <algorithm>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "backup/backup.hpp"
#include "core/json_files.hpp"
#include "fakes/test_app.hpp"
#include "fakes/test_files.hpp"
#include "profiles/profiles.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::Settled;
using testing::TestApp;
using testing::local_time;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Fixture {
  TestApp t;
  Dispatcher d{t.app};
  Fixture(bool with_profile = true) {
    register_profiles_commands(d);
    register_backup_commands(d);
    t.clock->set(local_time(2026, 12, 14, 16, 5, 12));
    fs::create_directories(t.root.path() / "Documents");
    if (with_profile) {
      EXPECT_TRUE(call("create_profile", {{"name", "Me"}}).ok);
    }
  }
  Settled call(const std::string& name, Json args = Json::object()) { return TestApp::call(d, name, args); }
  Json ok(const std::string& name, Json args = Json::object()) {
    auto r = call(name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.value;
    return r.value;
  }
  Json backup(bool force, Json state = {{"done", 1}}) { return ok("auto_backup", {{"state", state}, {"force", force}}); }
  fs::path folder() const { return t.root.path() / "Documents" / "Orvane backups"; }
};

TEST(BackupNames, StemAndTime) {
  EXPECT_EQ(backup_stem("me"), "me");
  EXPECT_EQ(backup_stem(""), "profile");
  EXPECT_EQ(backup_stem("a.b/C"), "a-b-C");
  struct Case {
    const char* text;
    const char* iso;  // nullptr: refused
  };
  const Case cases[] = {
      {"2026-12-14-160512", "2026-12-14T16:05:12"},
      {"2028-02-29-235959", "2028-02-29T23:59:59"},
      {"2026-02-29-000000", nullptr},
      {"2026-13-01-000000", nullptr},
      {"2026-12-14-240000", nullptr},
      {"2026-12-14-166000", nullptr},
      {"2026-12-14-160560", nullptr},
      {"2026-12-14-16051", nullptr},
      {"2026-12-14-1605123", nullptr},
      {"2-2026-12-14-160512", nullptr},  // another profile's backup, seen through a shorter stem
      {" 026-12-14-160512", nullptr},
      {"+026-12-14-160512", nullptr},
      {"2026-1-14-1605120", nullptr},
      {"2026-12-14T160512", nullptr},
      {"notes", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto time = parse_backup_time(c.text);
    if (!c.iso) {
      EXPECT_FALSE(time) << c.text;
      continue;
    }
    ASSERT_TRUE(time) << c.text;
    EXPECT_EQ(time->iso(), c.iso);
  }
  EXPECT_EQ(parse_backup_time("2026-12-14-160512")->at, local_time(2026, 12, 14, 16, 5, 12));
}

TEST(BackupList, OnlyThisProfilesBackupsNewestFirst) {
  TestApp t;
  fs::path folder = t.root.path() / "b";
  for (const char* name :
       {"backup-me-2026-12-01-090000.json", "backup-me-2026-12-14-160512.json", "backup-me-2026-12-07-120000.json",
        "backup-me-2-2026-12-20-000000.json", "backup-mel-2026-12-21-000000.json", "backup-me-notes.json",
        "backup-me-2026-12-22-000000.json.tmp", "backup-me-2026-12-23-000000.txt", "backup-2026-12-24-000000.json"})
    testing::put_file(folder / name, "{}");
  auto list = list_profile_backups(folder, "me");
  std::vector<std::string> got;
  for (const auto& e : list) got.push_back(e.path.filename().string());
  EXPECT_EQ(got, (std::vector<std::string>{"backup-me-2026-12-14-160512.json", "backup-me-2026-12-07-120000.json",
                                           "backup-me-2026-12-01-090000.json"}));
  EXPECT_EQ(list_profile_backups(folder, "me-2").size(), 1u);
  EXPECT_TRUE(list_profile_backups(t.root.path() / "missing", "me").empty());
}

TEST(AutoBackup, DueOnceAWeek) {
  Fixture f;
  auto first = f.backup(false);
  fs::path made = f.folder() / "backup-me-2026-12-14-160512.json";
  EXPECT_EQ(first, Json({{"folder", f.folder().string()}, {"last", "2026-12-14T16:05:12"}, {"made", made.string()},
                         {"count", 1}}));
  EXPECT_EQ(read_json(made).value(), Json({{"config", nullptr}, {"profile", "Me"}, {"savedAt", "2026-12-14T16:05:12"},
                                           {"state", {{"done", 1}}}}));

  struct Step {
    std::chrono::seconds after;  // since the first backup
    bool force;
    bool writes;
    int count;
  };
  const Step steps[] = {
      {std::chrono::hours(24 * 6), false, false, 1},
      {BACKUP_INTERVAL - std::chrono::seconds(1), false, false, 1},
      {BACKUP_INTERVAL, false, true, 2},
      {BACKUP_INTERVAL + std::chrono::seconds(60), false, false, 2},
      {BACKUP_INTERVAL + std::chrono::seconds(60), true, true, 3},
      {BACKUP_INTERVAL + std::chrono::seconds(60), true, true, 3},  // same second: the same name replaced
  };
  auto start = f.t.clock->now();
  for (const auto& s : steps) {
    f.t.clock->set(start + s.after);
    auto status = f.backup(s.force, {{"n", s.after.count()}});
    EXPECT_EQ(status["made"].is_null(), !s.writes) << s.after.count();
    EXPECT_EQ(status["count"], s.count) << s.after.count();
    if (s.writes) {
      EXPECT_EQ(status["last"], local_timestamp(f.t.app));
      EXPECT_EQ(read_json(status["made"].get<std::string>()).value()["state"], Json({{"n", s.after.count()}}));
    }
  }
}

TEST(AutoBackup, KeepsTheNewestEightByTheTimeInTheirNames) {
  Fixture f;
  std::vector<std::string> ours;
  for (int day = 1; day <= 8; ++day) {
    std::string name = fmt::format("backup-me-2026-11-{:02}-100000.json", day);
    testing::put_file(f.folder() / name, "{}");
    // File dates run the other way, so only the names can say which is oldest.
    fs::last_write_time(f.folder() / name, fs::file_time_type::clock::now() - std::chrono::hours(day));
    ours.push_back(name);
  }
  const char* others[] = {"backup-me-2-2026-01-01-000000.json", "backup-me-notes.json",
                          "backup-me-2026-01-01-000000.json.tmp", "backup-ben-2026-01-01-000000.json"};
  for (const char* other : others) testing::put_file(f.folder() / other, "{}");
  auto status = f.backup(false);
  EXPECT_EQ(status["count"], 8);
  auto left = names_in(f.folder());
  EXPECT_EQ(std::count(left.begin(), left.end(), ours[0]), 0);
  for (std::size_t i = 1; i < ours.size(); ++i) EXPECT_EQ(std::count(left.begin(), left.end(), ours[i]), 1) << ours[i];
  for (const char* other : others) EXPECT_EQ(std::count(left.begin(), left.end(), other), 1) << other;
  EXPECT_EQ(left.size(), 8 + std::size(others));
}

TEST(AutoBackup, ABackupFromTheFutureHoldsOffUntilAWeekAfterIt) {
  Fixture f;
  testing::put_file(f.folder() / "backup-me-2026-12-20-000000.json", "{}");
  EXPECT_TRUE(f.backup(false)["made"].is_null());
  f.t.clock->set(local_time(2026, 12, 26, 23, 59, 59));
  EXPECT_TRUE(f.backup(false)["made"].is_null());
  f.t.clock->set(local_time(2026, 12, 27, 0, 0, 0));
  EXPECT_FALSE(f.backup(false)["made"].is_null());
}

TEST(AutoBackup, Failures) {
  {
    Fixture f(false);
    EXPECT_EQ(f.call("auto_backup", {{"state", 1}, {"force", true}}).value, "Create your account first.");
    EXPECT_EQ(f.call("backup").value, "Create your account first.");
    EXPECT_EQ(f.ok("backup_status"),
              Json({{"folder", f.folder().string()}, {"last", nullptr}, {"made", nullptr}, {"count", 0}}));
    EXPECT_FALSE(fs::exists(f.folder()));
    EXPECT_FALSE(f.call("auto_backup", {{"state", 1}, {"force", "true"}}).ok);
  }
  {
    Fixture f;
    f.backup(true);
    f.t.clock->advance(std::chrono::seconds(1));
    f.t.files->fail_at = testing::FailingFileOps::Step::write;
    EXPECT_EQ(f.call("auto_backup", {{"state", 2}, {"force", true}}).value,
              "Couldn't write the backup: " + f.t.files->message);
    f.t.files->fail_at = testing::FailingFileOps::Step::rename;
    EXPECT_EQ(f.call("auto_backup", {{"state", 2}, {"force", true}}).value,
              "Couldn't save the backup: " + f.t.files->message);
    EXPECT_EQ(names_in(f.folder()), std::vector<std::string>{"backup-me-2026-12-14-160512.json"});
  }
  {
    Fixture f;
    fs::remove_all(f.t.root.path() / "Documents");
    testing::put_file(f.t.root.path() / "Documents", "a file, not a folder");
    auto r = f.call("auto_backup", {{"state", 1}, {"force", true}});
    EXPECT_TRUE(r.value.get<std::string>().starts_with("Couldn't make the backup folder: ")) << r.value;
    EXPECT_FALSE(f.call("open_backups").ok);
  }
  {
    Fixture f;
    f.t.folders->unavailable = true;
    EXPECT_EQ(f.call("auto_backup", {{"state", 1}, {"force", true}}).value, "unknown path");
    EXPECT_EQ(f.call("backup_status").value, "unknown path");
    EXPECT_EQ(f.call("open_backups").value, "unknown path");
  }
}

TEST(AutoBackup, ADamagedProfileIdIsRefused) {
  Fixture f(false);
  testing::put_file(f.t.data_dir() / "profiles.json",
                    R"({"current":"../..","profiles":[{"id":"../..","name":"Odd"},{"id":"ben","name":"Ben"}]})");
  std::string bad = "That profile's entry is damaged, so it can't be used.";
  EXPECT_EQ(f.call("auto_backup", {{"state", 1}, {"force", true}}).value, bad);
  EXPECT_EQ(f.call("backup_status").value, bad);
  EXPECT_EQ(f.call("backup").value, bad);
  EXPECT_TRUE(names_in(f.t.root.path() / "Documents").empty());
  EXPECT_EQ(names_in(f.t.root.path() / "roaming"), std::vector<std::string>{"app.orvane.studyplanner"});
}

TEST(BackupFolder, TheOlderFolderIsRenamedOnlyWhenTheNewOneIsMissing) {
  Fixture f;
  fs::path older = f.t.root.path() / "Documents" / "Veltrina backups";
  testing::put_file(older / "backup-me-2026-12-01-000000.json", "{}");
  EXPECT_EQ(f.ok("backup_status")["count"], 1);
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(f.folder() / "backup-me-2026-12-01-000000.json"));

  testing::put_file(older / "backup-me-2026-12-02-000000.json", "{}");
  EXPECT_EQ(f.ok("backup_status")["count"], 1);
  EXPECT_TRUE(fs::exists(older / "backup-me-2026-12-02-000000.json"));
}

TEST(BackupFolder, OpenedThroughTheOpener) {
  Fixture f;
  EXPECT_TRUE(f.ok("open_backups").is_null());
  EXPECT_TRUE(fs::is_directory(f.folder()));
  EXPECT_EQ(f.t.opener->opened, std::vector<std::string>{f.folder().string()});
}

TEST(ManualBackup, CopiesTheStoredProgressIntoTheProfileFolder) {
  Fixture f;
  fs::path dir = profile_dir(f.t.app).value();
  auto first = f.ok("backup");
  fs::path want = dir / "backups" / "backup-2026-12-14-160512.json";
  EXPECT_EQ(first, want.string());
  EXPECT_EQ(read_json(want).value(), Json({{"config", nullptr}, {"savedAt", "2026-12-14-160512"}, {"state", nullptr}}));
  f.ok("save_state", {{"state", {{"b", 1}, {"a", 2}}}});
  testing::put_file(dir / "config.json", "{\"examYear\": 2028}");
  f.t.clock->advance(std::chrono::seconds(1));
  fs::path second = f.ok("backup").get<std::string>();
  EXPECT_EQ(read_json(second).value(), Json({{"config", {{"examYear", 2028}}},
                                             {"savedAt", "2026-12-14-160513"},
                                             {"state", {{"a", 2}, {"b", 1}}}}));
  EXPECT_TRUE(fs::exists(want));
}

}  // namespace
}  // namespace orvane
