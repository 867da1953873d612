#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/json_files.hpp"
#include "fakes/test_app.hpp"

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
