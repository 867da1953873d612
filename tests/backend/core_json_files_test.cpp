#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/json_files.hpp"
#include "fakes/test_app.hpp"
#include "platform/file_ops.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::FailingFileOps;
using testing::TestApp;

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(EnsureAppDataDir, CreatesPrivateFolderOnceAndReturnsSamePath) {
  TestApp t;
  auto first = ensure_app_data_dir(t.app);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, t.data_dir());
  struct stat st{};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto again = ensure_app_data_dir(t.app);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
}

TEST(EnsureAppDataDir, UnknownFolderAndBlockedPathFailWithText) {
  TestApp t;
  t.folders->unavailable = true;
  EXPECT_EQ(ensure_app_data_dir(t.app).error(), "unknown path");
  t.folders->unavailable = false;
  // A file where the roaming folder should be.
  write_text(t.root.path() / "roaming", "x");
  auto blocked = ensure_app_data_dir(t.app);
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("(os error "), std::string::npos) << blocked.error();
}

TEST(ReadJson, Cases) {
  TestApp t;
  struct Case {
    const char* text;
    std::optional<Json> want;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"{} x", std::nullopt},
      {"{}{}", std::nullopt},
      {"{\"a\":1,", std::nullopt},
      {"null", Json(nullptr)},
      {"\"hi\"", Json("hi")},
      {" \t\r\n[1, 2]\n ", Json::array({1, 2})},
      {"{\"a\":1,\"a\":2}", Json{{"a", 2}}},
      {"\"\xFF\"", std::nullopt},
      // Half of a surrogate pair on its own (a text cut inside an emoji) reads as U+FFFD; pairs stay.
      {R"(["a\ud83d", "\ude00b", "\ud83d\ude00", "\uD83D\u0041", "\\ud83d", "\ud83d\ud83d\ude00", "\ud83d"])",
       Json::array({"a\uFFFD", "\uFFFDb", "\U0001F600", "\uFFFDA", "\\ud83d", "\uFFFD\U0001F600", "\uFFFD"})},
      {R"({"k\udc00":1})", Json{{"k\uFFFD", 1}}},
      {R"(["\ud83d\u12"])", std::nullopt},
  };
  for (const auto& c : cases) {
    fs::path file = t.root.path() / "case.json";
    write_text(file, c.text);
    auto got = read_json(file);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want) << c.text;
    }
  }
  EXPECT_FALSE(read_json(t.root.path() / "missing.json"));
  EXPECT_FALSE(read_json(t.root.path()));  // a folder
}

TEST(ReadJson, DeepNestingReadsAsAbsentWithoutOverflowing) {
  TestApp t;
  fs::path file = t.root.path() / "deep.json";
  write_text(file, std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_FALSE(read_json(file));
  std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  write_text(file, ok);
  EXPECT_TRUE(read_json(file));
  // Brackets inside strings do not count.
  write_text(file, "[\"" + std::string(1000, '[') + "\"]");
  EXPECT_TRUE(read_json(file));
}

TEST(WriteJsonAtomic, SortedPrettyFormPrivateFileNoLeftovers) {
  TestApp t;
  fs::path dir = t.root.path();
  fs::path target = dir / "settings.json";
  Reply built = Reply::object();
  built["outlook"] = true;
  built["apiKey"] = "é\"\\\n";
  built["list"] = Json::array({1, 2.5});
  built["empty"] = Json::object();
  built["none"] = Json::array();
  ASSERT_TRUE(write_json_atomic(target, Json(built)));
  EXPECT_EQ(read_text(target),
            "{\n  \"apiKey\": \"é\\\"\\\\\\n\",\n  \"empty\": {},\n  \"list\": [\n    1,\n    2.5\n  ],\n"
            "  \"none\": [],\n  \"outlook\": true\n}");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(dir), std::vector<fs::path>{"settings.json"});
}

TEST(WriteJsonAtomic, MissingFolderFailsAndCreatesNothing) {
  TestApp t;
  auto result = write_json_atomic(t.root.path() / "nope" / "a.json", Json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(t.root.path() / "nope"));
}

TEST(WriteJsonAtomic, FailedStepLeavesOldTargetWhole) {
  for (auto step : {FailingFileOps::Step::write, FailingFileOps::Step::rename}) {
    TestApp t;
    fs::path target = t.root.path() / "state.json";
    write_text(target, "{\"old\": true}");
    t.files->fail_at = step;
    auto result = write_json_atomic(*t.files, target, Json{{"new", true}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), t.files->message);
    EXPECT_EQ(read_text(target), "{\"old\": true}");
    EXPECT_EQ(entries(t.root.path()), std::vector<fs::path>{"state.json"});
  }
}

TEST(WriteJsonAtomic, ConcurrentWritersOfOneTargetNeverMix) {
  TestApp t;
  fs::path target = t.root.path() / "config.json";
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      Json value = {{"writer", w}, {"pad", std::string(20000, static_cast<char>('a' + w))}};
      for (int i = 0; i < 20; ++i)
        if (!write_json_atomic(target, value)) ++failures;
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  auto last = read_json(target);
  ASSERT_TRUE(last);
  int w = (*last)["writer"].get<int>();
  EXPECT_EQ((*last)["pad"], std::string(20000, static_cast<char>('a' + w)));
  EXPECT_EQ(entries(t.root.path()), std::vector<fs::path>{"config.json"});
}

TEST(StaleTemporaries, OnlyTheWritersOwnNamesOlderThanTheAge) {
  // The names the writer really uses, as it hands them to the file operations.
  struct Recording final : platform::FileOps {
    std::vector<fs::path> temps;
    Status create_write_sync(const fs::path& path, std::string_view bytes, unsigned mode) override {
      temps.push_back(path);
      return real.create_write_sync(path, bytes, mode);
    }
    Status rename(const fs::path& from, const fs::path& to) override { return real.rename(from, to); }
    Status sync_dir(const fs::path& dir) override { return real.sync_dir(dir); }
    Status remove(const fs::path& path) override { return real.remove(path); }
    platform::PosixFileOps real;
  } recording;
  testing::TempDir dir;
  ASSERT_TRUE(write_json_atomic(recording, dir.path() / "state.json", Json::object()));
  ASSERT_TRUE(write_file_atomic(recording, dir.path() / "voice.onnx.json", "{}"));
  ASSERT_EQ(recording.temps.size(), 2u);
  for (const auto& temp : recording.temps) EXPECT_TRUE(is_atomic_temporary_name(temp.filename().string())) << temp;
  for (const char* other : {"state.json.tmp", "state.json", "1-2-0a1b2c3d.json.tmp", "a.json.1-2-0a1b2c3.json.tmp",
                            "a.json.1-2-0A1B2C3D.json.tmp", "a.json.1--0a1b2c3d.json.tmp", "a.json.x-2-0a1b2c3d.json.tmp",
                            "a.json.1-2-0a1b2c3d.json.tmp.bak", ".orvane-account-7-0a1b2c3d.json.tmp"})
    EXPECT_FALSE(is_atomic_temporary_name(other)) << other;

  const auto now = std::chrono::system_clock::now();
  auto aged = [&](const fs::path& path, std::chrono::seconds age) {
    const std::time_t when = std::chrono::system_clock::to_time_t(now - age);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  const fs::path old_temp = dir.path() / "state.json.12-0-0a1b2c3d.json.tmp";
  const fs::path young_temp = dir.path() / "config.json.12-1-0a1b2c3d.json.tmp";
  const fs::path old_other = dir.path() / "state.json.tmp";
  const fs::path old_folder = dir.path() / "x.json.12-2-0a1b2c3d.json.tmp";
  const fs::path old_link = dir.path() / "y.json.12-3-0a1b2c3d.json.tmp";
  const fs::path below = dir.path() / "sub" / "z.json.12-4-0a1b2c3d.json.tmp";
  write_text(old_temp, "{");
  write_text(young_temp, "{");
  write_text(old_other, "{");
  fs::create_directory(old_folder);
  fs::create_symlink(old_temp, old_link);
  fs::create_directory(dir.path() / "sub");
  write_text(below, "{");
  aged(old_temp, std::chrono::hours(2));
  aged(young_temp, std::chrono::minutes(59));
  for (const auto& path : {old_other, old_folder, old_link, below}) aged(path, std::chrono::hours(2));
  remove_stale_temporaries(dir.path(), now, std::chrono::hours(1));
  EXPECT_FALSE(fs::exists(fs::symlink_status(old_temp)));
  for (const auto& kept : {young_temp, old_other, old_folder, old_link, below})
    EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
  remove_stale_temporaries(dir.path() / "missing", now, std::chrono::hours(1));
}

TEST(ParseYmd, Cases) {
  struct Case {
    const char* text;
    std::optional<Ymd> want;
  };
  const Case cases[] = {
      {"2026-09-07", Ymd{2026, 9, 7}},
      {"2026-9-7", Ymd{2026, 9, 7}},
      {"2028-02-29", Ymd{2028, 2, 29}},
      {"2026-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2000-02-29", Ymd{2000, 2, 29}},
      {"2026-09-07T10:00:00", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"2026-04-31", std::nullopt},
      {" 2026-09-07", Ymd{2026, 9, 7}},
      {"2026- 09- 07", Ymd{2026, 9, 7}},
      {"2026-09-07 ", std::nullopt},
      {"+2026-09-07", Ymd{2026, 9, 7}},
      {"-0044-03-15", Ymd{-44, 3, 15}},
      {"20260-01-01", std::nullopt},
      {"2026/09/07", std::nullopt},
      {"2026-009-07", std::nullopt},
      {"", std::nullopt},
      {"2026-09-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ymd(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace orvane
