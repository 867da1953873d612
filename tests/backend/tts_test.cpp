#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>

#include <deque>
#include <fstream>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/http.hpp"
#include "core/json_files.hpp"
#include "fakes/https_server.hpp"
#include "fakes/test_app.hpp"
#include "net/curl_http.hpp"
#include "tts/tts.hpp"

namespace orvane::tts {
namespace {

namespace fs = std::filesystem;
using orvane::testing::TestApp;

const std::string kDigestOfNothing = std::string(64, 'a');

void write_text(const fs::path& path, std::string_view text, mode_t mode = 0644) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

std::string read_text(const fs::path& path) { return read_file(path).value_or("<missing>"); }

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) out += hex[b >> 4], out += hex[b & 15];
  return out;
}

// One entry of a test archive: a file, a folder (name ending "/"), or a link.
struct Entry {
  std::string name;
  std::string content;
  mode_t type = AE_IFREG;
  std::string link;
};

std::string make_archive(const std::vector<Entry>& entries) {
  archive* out = archive_write_new();
  archive_write_add_filter_gzip(out);
  archive_write_set_format_pax_restricted(out);
  std::vector<char> buffer(4 << 20);
  size_t used = 0;
  archive_write_open_memory(out, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    bool folder = !e.name.empty() && e.name.back() == '/';
    archive_entry_set_filetype(entry, folder ? AE_IFDIR : e.type);
    archive_entry_set_perm(entry, folder ? 0755 : 04755);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    archive_entry_set_size(entry, e.type == AE_IFREG && !folder ? static_cast<la_int64_t>(e.content.size()) : 0);
    archive_write_header(out, entry);
    if (e.type == AE_IFREG && !folder) archive_write_data(out, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
  return std::string(buffer.data(), used);
}

std::vector<Entry> good_engine() {
  return {{"piper/", ""},
          {"piper/piper", "#!/bin/sh\n"},
          {"piper/libpiper.so.1.2", "library"},
          {"piper/libpiper.so", "", AE_IFLNK, "libpiper.so.1.2"},
          {"piper/espeak-ng-data/", ""},
          {"piper/espeak-ng-data/voices/x", "data"}};
}

// A tar header written by hand, so an entry can state any size without carrying the bytes.
std::string tar_header(const std::string& name, std::uint64_t size) {
  std::string h(512, '\0');
  std::copy(name.begin(), name.end(), h.begin());
  auto octal = [&](std::size_t at, std::size_t width, std::uint64_t value) {
    std::string text = fmt::format("{:0{}o}", value, width - 1);
    std::copy(text.begin(), text.end(), h.begin() + static_cast<long>(at));
  };
  octal(100, 8, 0644);
  octal(108, 8, 0);
  octal(116, 8, 0);
  octal(124, 12, size);
  octal(136, 12, 0);
  h[156] = '0';
  std::string magic = "ustar";
  std::copy(magic.begin(), magic.end(), h.begin() + 257);
  h[263] = '0', h[264] = '0';
  std::fill(h.begin() + 148, h.begin() + 156, ' ');
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::string check = fmt::format("{:06o}", sum);
  std::copy(check.begin(), check.end(), h.begin() + 148);
  h[154] = '\0';
  return h;
}

TEST(Unpack, GoodArchiveInstallsWithMarkerAndLinksAsCopies) {
  orvane::testing::TempDir dir;
  write_text(dir.path() / "a.part", make_archive(good_engine()));
  write_text(dir.path() / "piper" / "stale", "old");
  ASSERT_TRUE(unpack_engine(dir.path() / "a.part", dir.path(), kDigestOfNothing));
  EXPECT_EQ(read_text(dir.path() / "piper" / ".orvane-engine"), kDigestOfNothing);
  EXPECT_FALSE(fs::exists(dir.path() / "piper" / "stale"));
  EXPECT_FALSE(fs::is_symlink(dir.path() / "piper" / "libpiper.so"));
  EXPECT_EQ(read_text(dir.path() / "piper" / "libpiper.so"), "library");
  struct stat st{};
  ASSERT_EQ(::stat((dir.path() / "piper" / "piper").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_FALSE(st.st_mode & S_ISUID);
}

TEST(Unpack, RefusesUnsafeEntriesAndLeavesNothing) {
  struct Case {
    Entry bad;
    std::string want;
  };
  const std::string unsafe = "refused an unsafe path in the zip: ";
  const Case cases[] = {
      {{"piper/../evil.exe", "x"}, unsafe + "piper/../evil.exe"},
      {{"../piper/x", "x"}, unsafe + "../piper/x"},
      {{"/piper/x", "x"}, unsafe + "/piper/x"},
      {{"C:\\piper\\x", "x"}, unsafe + "C:\\piper\\x"},
      {{"piper\\con", "x"}, unsafe + "piper\\con"},
      {{"piper/aux.txt", "x"}, unsafe + "piper/aux.txt"},
      {{"piper/a:b", "x"}, unsafe + "piper/a:b"},
      {{"piper/x.", "x"}, unsafe + "piper/x."},
      {{"piper/x ", "x"}, unsafe + "piper/x "},
      {{"README.txt", "x"}, unsafe + "README.txt"},
      {{"piper/out", "", AE_IFLNK, "../../etc/passwd"}, unsafe + "piper/out"},
      {{"piper/abs", "", AE_IFLNK, "/etc/passwd"}, unsafe + "piper/abs"},
      {{"piper/fifo", "", AE_IFIFO}, unsafe + "piper/fifo"},
      {{"piper/piper", "again"}, "could not write piper/piper: File exists (os error 17)"},
  };
  for (const auto& c : cases) {
    orvane::testing::TempDir dir;
    auto entries = good_engine();
    entries.insert(entries.begin() + 2, c.bad);
    write_text(dir.path() / "a.part", make_archive(entries));
    auto result = unpack_engine(dir.path() / "a.part", dir.path(), kDigestOfNothing);
    ASSERT_FALSE(result) << c.bad.name;
    EXPECT_EQ(result.error(), c.want);
    EXPECT_FALSE(fs::exists(dir.path() / "piper")) << c.bad.name;
    EXPECT_FALSE(fs::exists(dir.path() / "evil.exe"));
  }
}

TEST(Unpack, LinkChainsInAnyOrderAndLoopsRefused) {
  // The first link of the chain comes first, before the link it names.
  orvane::testing::TempDir dir;
  auto entries = good_engine();
  entries.push_back({"piper/libx.so", "", AE_IFLNK, "libx.so.1"});
  entries.push_back({"piper/sub/libx.so.1", "", AE_IFLNK, "../libx.so.1"});
  entries.push_back({"piper/libx.so.1", "", AE_IFLNK, "libx.so.1.2.0"});
  entries.push_back({"piper/libx.so.1.2.0", "real"});
  write_text(dir.path() / "a.part", make_archive(entries));
  ASSERT_TRUE(unpack_engine(dir.path() / "a.part", dir.path(), kDigestOfNothing));
  for (const char* name : {"libx.so", "libx.so.1", "sub/libx.so.1"}) {
    EXPECT_FALSE(fs::is_symlink(dir.path() / "piper" / name)) << name;
    EXPECT_EQ(read_text(dir.path() / "piper" / name), "real") << name;
  }

  const std::vector<std::vector<Entry>> loops = {
      {{"piper/self", "", AE_IFLNK, "self"}},
      {{"piper/a", "", AE_IFLNK, "b"}, {"piper/b", "", AE_IFLNK, "c"}, {"piper/c", "", AE_IFLNK, "a"}},
  };
  for (const auto& loop : loops) {
    orvane::testing::TempDir other;
    auto with_loop = good_engine();
    with_loop.insert(with_loop.end(), loop.begin(), loop.end());
    write_text(other.path() / "a.part", make_archive(with_loop));
    auto result = unpack_engine(other.path() / "a.part", other.path(), kDigestOfNothing);
    ASSERT_FALSE(result) << loop[0].name;
    EXPECT_EQ(result.error(), "refused a loop of links in the zip: " + loop[0].name);
    EXPECT_FALSE(fs::exists(other.path() / "piper"));
  }
  // A chain that ends outside the engine folder is refused at the link that leaves it.
  orvane::testing::TempDir outside;
  auto leaving = good_engine();
  leaving.push_back({"piper/a", "", AE_IFLNK, "b"});
  leaving.push_back({"piper/b", "", AE_IFLNK, "../../etc/passwd"});
  write_text(outside.path() / "a.part", make_archive(leaving));
  EXPECT_EQ(unpack_engine(outside.path() / "a.part", outside.path(), kDigestOfNothing).error(),
            "refused an unsafe path in the zip: piper/b");
}

TEST(Unpack, BackslashNamesLandInTheSamePlace) {
  orvane::testing::TempDir dir;
  auto entries = good_engine();
  entries.push_back({"piper\\espeak-ng-data\\voices\\y", "why"});
  write_text(dir.path() / "a.part", make_archive(entries));
  ASSERT_TRUE(unpack_engine(dir.path() / "a.part", dir.path(), kDigestOfNothing));
  EXPECT_EQ(read_text(dir.path() / "piper/espeak-ng-data/voices/y"), "why");
}

TEST(Unpack, MissingPartsAndSizeLimits) {
  orvane::testing::TempDir dir;
  write_text(dir.path() / "a.part", make_archive({{"piper/piper", "x"}}));
  EXPECT_EQ(unpack_engine(dir.path() / "a.part", dir.path(), kDigestOfNothing).error(), "the download has no piper.exe");
  EXPECT_FALSE(fs::exists(dir.path() / "piper"));

  // Stated sizes are checked before anything of the entry is written.
  for (auto [second, ok] : {std::pair{100'000'000ULL, false}, std::pair{99'999'999ULL, true}}) {
    std::string tar = tar_header("piper/a", 50'000'001) + std::string(50'000'001 + 511 - (50'000'001 + 511) % 512, 'x');
    tar.resize(tar.size() - (tar.size() - 512) % 512);
    tar += tar_header("piper/b", second);
    write_text(dir.path() / "b.part", tar);
    auto result = unpack_engine(dir.path() / "b.part", dir.path(), kDigestOfNothing);
    ASSERT_FALSE(result);
    if (!ok) {
      EXPECT_EQ(result.error(), "the zip unpacks to far more than expected");
    } else {
      EXPECT_NE(result.error(), "the zip unpacks to far more than expected");
    }
  }
  write_text(dir.path() / "c.part", "not an archive at all");
  EXPECT_EQ(unpack_engine(dir.path() / "c.part", dir.path(), kDigestOfNothing).error().rfind("not a valid zip (", 0), 0u);
}

// Answers downloads from a script: each answer a status, headers, a body and where it breaks off.
class ScriptedHttp final : public HttpClient {
 public:
  struct Answer {
    long status = 200;
    HttpHeaders headers;
    std::string body;
    std::optional<std::size_t> cut_at;  // the body breaks off after this many bytes
    std::optional<HttpFailure> no_answer;
  };
  std::deque<Answer> answers;
  std::vector<HttpRequest> sent;

  HttpResult<HttpResponse> send(const HttpRequest& request, const CancelFlag*) override {
    std::string body;
    auto result = download(request, [&](std::string_view piece) { return body.append(piece), true; }, {}, nullptr);
    if (result) result->body = body;
    return result;
  }
  HttpResult<HttpResponse> download(const HttpRequest& request, const std::function<bool(std::string_view)>& sink,
                                    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>&,
                                    const CancelFlag*) override {
    sent.push_back(request);
    if (answers.empty()) return tl::unexpected(HttpError{HttpFailure::unreachable, "Couldn't connect to server"});
    Answer a = answers.front();
    answers.pop_front();
    if (a.no_answer) return tl::unexpected(HttpError{*a.no_answer, "Couldn't connect to server"});
    HttpResponse head{a.status, a.headers, {}, request.url};
    if (request.on_head && !request.on_head(a.status, a.headers))
      return tl::unexpected(HttpError{HttpFailure::cancelled, "cancelled"});
    std::string_view body = a.body;
    if (a.cut_at) body = body.substr(0, *a.cut_at);
    for (std::size_t at = 0; at < body.size(); at += 1000)
      if (!sink(body.substr(at, 1000))) return tl::unexpected(HttpError{HttpFailure::cancelled, "cancelled"});
    if (a.cut_at) return tl::unexpected(HttpError{HttpFailure::broken, "Transferred a partial file"});
    return head;
  }
};

ScriptedHttp::Answer no_answer() {
  ScriptedHttp::Answer a;
  a.no_answer = HttpFailure::unreachable;
  return a;
}

struct Narrator {
  TestApp t;
  std::shared_ptr<ScriptedHttp> http = std::make_shared<ScriptedHttp>();
  NarratorConfig config;
  std::string archive = make_archive(good_engine());
  std::vector<std::chrono::milliseconds> waits;
  Narrator() {
    t.app.http = http;
    t.app.resources = t.root.path() / "install";
    config.engine_sources = {"https://one.example/downloads/piper.tar.gz", "https://two.example/r/piper.tar.gz"};
    config.archive_size = archive.size();
    config.archive_sha256 = sha256_hex(archive);
    config.voice_base_url = "https://voices.example/resolve/main/en/en_GB";
    config.wait = [this](std::chrono::milliseconds ms) { waits.push_back(ms); };
  }
  fs::path local() const { return t.root.path() / "local" / kAppIdentifier / "tts"; }
  fs::path part() const { return local() / "piper-2023.11.14-2.zip.part"; }
  std::string length() const { return std::to_string(archive.size()); }
  std::vector<std::string> ranges() const {
    std::vector<std::string> out;
    for (const auto& r : http->sent) {
      std::string range = "-";
      for (const auto& [k, v] : r.headers)
        if (k == "range") range = v;
      out.push_back(range);
    }
    return out;
  }
  Status download() { return download_engine(t.app, config); }
};

TEST(EngineStatus, MarkerRulesAndResourceEngine) {
  Narrator n;
  EXPECT_EQ(engine_status_reply(n.t.app, n.config).dump(), R"({"installed":false,"size_mb":22})");
  write_text(n.local() / "piper" / "piper", "x");
  struct Case {
    std::optional<std::string> marker;
    bool installed;
  };
  std::string upper = n.config.archive_sha256;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  const Case cases[] = {{std::nullopt, false}, {n.config.archive_sha256, true}, {n.config.archive_sha256 + "\n  ", true},
                        {upper, false},        {"", false},                     {n.config.archive_sha256 + "0", false}};
  for (const auto& c : cases) {
    fs::remove(n.local() / "piper" / ".orvane-engine");
    if (c.marker) write_text(n.local() / "piper" / ".orvane-engine", *c.marker);
    EXPECT_EQ(find_engine(n.t.app, n.config).has_value(), c.installed) << c.marker.value_or("(none)");
  }
  fs::remove(n.local() / "piper" / ".orvane-engine");
  write_text(n.t.app.resources / "resources/tts/piper/piper", "x");
  EXPECT_EQ(find_engine(n.t.app, n.config), n.t.app.resources / "resources/tts");
}

TEST(Voices, FiveItemsEndingWithTheSystemVoice) {
  Narrator n;
  auto voices_folder = n.t.data_dir() / "tts" / "voices";
  write_text(n.t.app.resources / "resources/tts/voices/en_GB-cori-medium.onnx", "m");
  write_text(n.t.app.resources / "resources/tts/voices/en_GB-cori-medium.onnx.json", "{}");
  write_text(voices_folder / "en_GB-alan-medium.onnx", "only the model");
  write_text(voices_folder / "en_GB-jenny_dioco-medium.onnx.part", "partial");
  auto list = voices_reply(n.t.app, n.config);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[1]["installed"], true);
  EXPECT_EQ(list[0]["installed"], false);
  EXPECT_EQ(list[2]["installed"], false);
  EXPECT_EQ(list[4].dump(), R"({"id":"system","label":"System voice (eSpeak NG) — built in, no download","installed":true,"size_mb":0})");
  EXPECT_EQ(list[0].dump().find(R"({"id":"en_GB-jenny_dioco-medium","label")"), 0u);
}

// A build that cannot fetch what a voice needs offers only what it can read with.
TEST(Voices, OnlyVoicesThisBuildCanFetchOrHas) {
  Narrator n;
  write_text(n.t.data_dir() / "tts" / "voices" / "en_GB-cori-medium.onnx", "m");
  write_text(n.t.data_dir() / "tts" / "voices" / "en_GB-cori-medium.onnx.json", "{}");
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& v : voices_reply(n.t.app, n.config)) out.push_back(v["id"].get<std::string>());
    return out;
  };
  const std::vector<std::string> all = {"en_GB-jenny_dioco-medium", "en_GB-cori-medium", "en_GB-alan-medium",
                                        "en_GB-northern_english_male-medium", "system"};
  EXPECT_EQ(ids(), all);
  // No voice repository: only the voice already here.
  n.config.voice_base_url.clear();
  EXPECT_EQ(ids(), (std::vector<std::string>{"en_GB-cori-medium", "system"}));
  // No engine here and no archive it could check: the system voice alone.
  n.config.archive_sha256.clear();
  EXPECT_EQ(ids(), (std::vector<std::string>{"system"}));
  EXPECT_FALSE(engine_fetchable(n.config));
  // An engine placed with the program reads the voice already here.
  write_text(n.t.app.resources / "resources/tts/piper/piper", "x");
  EXPECT_EQ(ids(), (std::vector<std::string>{"en_GB-cori-medium", "system"}));
}

TEST(EngineDownload, FreshDownloadInstallsAndReportsProgress) {
  Narrator n;
  n.http->answers.push_back({200, {{"content-length", n.length()}}, n.archive});
  ASSERT_TRUE(n.download());
  EXPECT_TRUE(find_engine(n.t.app, n.config));
  EXPECT_FALSE(fs::exists(n.part()));
  auto& events = n.t.events->sent;
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().second, Json({{"id", "engine"}, {"done", 0}, {"total", n.archive.size()}}));
  EXPECT_EQ(events.back().second, Json({{"id", "engine"}, {"done", n.archive.size()}, {"total", n.archive.size()}}));
  // Installed: a second call asks nothing and says nothing.
  n.t.events->sent.clear();
  ASSERT_TRUE(n.download());
  EXPECT_EQ(n.http->sent.size(), 1u);
  EXPECT_TRUE(n.t.events->sent.empty());
}

TEST(EngineDownload, ResumeAndRetryRules) {
  using Answer = ScriptedHttp::Answer;
  struct Case {
    const char* what;
    std::size_t partial;  // bytes of the right archive already on disk
    std::vector<Answer> answers;
    std::optional<std::string> error;
    std::vector<std::string> ranges;
    std::vector<long> waits_ms;
  };
  Narrator probe;
  const std::string& a = probe.archive;
  const std::string n = std::to_string(a.size());
  const std::size_t half = a.size() / 2;
  const std::string rest = std::to_string(a.size() - half);
  const std::string from_half = "bytes=" + std::to_string(half) + "-";
  const std::vector<Case> cases = {
      {"206 at the right place", half,
       {{206, {{"content-range", "bytes " + std::to_string(half) + "-" + std::to_string(a.size() - 1) + "/" + n},
               {"content-length", rest}}, a.substr(half)}},
       std::nullopt, {from_half}, {}},
      {"206 at the wrong place", half,
       {{206, {{"content-range", "bytes 0-99/" + n}}, a}, {404, {}, ""}},
       "The narrator could not be downloaded: two.example answered 404 Not Found.", {from_half, from_half}, {}},
      {"206 without content-range", half, {{206, {}, a}}, std::nullopt, {}, {}},
      {"200 ignoring the range", half, {{200, {{"content-length", n}}, a}}, std::nullopt, {from_half}, {}},
      {"four 416s", half,
       {{416, {}, ""}, {416, {}, ""}, {416, {}, ""}, {416, {}, ""}, {500, {}, ""}},
       "The narrator could not be downloaded: two.example answered 500 Internal Server Error.",
       {from_half, "-", "-", "-", "-"}, {}},
      {"a cut-off body resumed", 0,
       {{200, {{"content-length", n}}, a, half}, {206, {{"content-range", "bytes " + std::to_string(half) + "-/" + n}}, a.substr(half)}},
       std::nullopt, {"-", from_half}, {500}},
      {"always breaking off", 0,
       {{200, {}, a, 10}, {200, {}, a, 10}, {200, {}, a, 10}, {200, {}, a, 10}, no_answer()},
       "The narrator could not be downloaded: could not reach two.example: Couldn't connect to server.",
       {"-", "bytes=10-", "bytes=10-", "bytes=10-", "bytes=10-"}, {500, 1000, 2000}},
      {"a length that cannot be right", 0,
       {{200, {{"content-length", "5"}}, a}, {200, {}, a + "extra"}},
       "The narrator could not be downloaded: two.example sent more than the " + n + " bytes expected.", {"-", "-"}, {}},
      {"complete partial needing no request", a.size(), {}, std::nullopt, {}, {}},
      {"no network at all", 0, {no_answer(), no_answer()},
       "You're offline, so the narrator (a one-off 22 MB download) can't be fetched yet. Connect to the internet and "
       "press Listen again.",
       {"-", "-"}, {}},
  };
  for (const auto& c : cases) {
    Narrator t;
    // Archives carry their making time, so every case uses the one archive made above.
    t.archive = a;
    t.config.archive_size = a.size();
    t.config.archive_sha256 = probe.config.archive_sha256;
    fs::create_directories(t.local());
    if (c.partial) write_text(t.part(), a.substr(0, c.partial));
    if (std::string(c.what) == "206 without content-range") {
      t.http->answers = {{206, {}, a}, no_answer()};
      auto result = t.download();
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "The narrator could not be downloaded: could not reach two.example: Couldn't connect to server.");
      continue;
    }
    t.http->answers.assign(c.answers.begin(), c.answers.end());
    auto result = t.download();
    if (c.error) {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), *c.error) << c.what;
    } else {
      ASSERT_TRUE(result) << c.what << ": " << result.error();
      EXPECT_TRUE(find_engine(t.t.app, t.config)) << c.what;
    }
    if (!c.ranges.empty() || !c.error) {
      EXPECT_EQ(t.ranges(), c.ranges) << c.what;
    }
    std::vector<long> waits;
    for (auto w : t.waits) waits.push_back(static_cast<long>(w.count()));
    EXPECT_EQ(waits, c.waits_ms) << c.what;
  }
}

TEST(EngineDownload, BadDigestOnAStalePartialIsFetchedAgainFromZero) {
  Narrator n;
  fs::create_directories(n.local());
  write_text(n.part(), std::string(n.archive.size(), 'z'));  // complete but wrong
  n.http->answers.push_back({200, {}, n.archive});
  ASSERT_TRUE(n.download());
  EXPECT_EQ(n.ranges(), std::vector<std::string>{"-"});
  // A fresh download with a bad digest goes on to the next source.
  Narrator m;
  m.config.archive_sha256 = std::string(64, '0');
  m.http->answers = {{200, {}, m.archive}, no_answer()};
  EXPECT_EQ(m.download().error(), "The narrator could not be downloaded: could not reach two.example: Couldn't connect to server.");
  EXPECT_FALSE(fs::exists(m.part()));
}

TEST(EngineDownload, ARefusalMakesNoFolder) {
  Narrator untrusted;
  untrusted.config.archive_sha256.clear();
  EXPECT_EQ(untrusted.download().error(),
            "The narrator could not be downloaded: this build does not know which narrator file to trust.");
  Narrator offline;
  offline.t.app.http = nullptr;
  EXPECT_EQ(offline.download().error(), "The narrator could not be downloaded: there is no network client.");
  for (const Narrator* n : {&untrusted, &offline}) EXPECT_FALSE(fs::exists(n->local().parent_path()));
}

TEST(EngineDownload, OneAtATimeAndAnUnpackFailureKeepsTheArchive) {
  Narrator n;
  ASSERT_TRUE(claim_download("engine"));
  EXPECT_EQ(n.download().error(), "the narrator is already downloading");
  release_download("engine");
  Narrator m;
  m.archive = make_archive({{"piper/piper", "x"}});
  m.config.archive_size = m.archive.size();
  m.config.archive_sha256 = sha256_hex(m.archive);
  m.http->answers.push_back({200, {}, m.archive});
  EXPECT_EQ(m.download().error(), "The narrator downloaded but could not be unpacked: the download has no piper.exe.");
  EXPECT_TRUE(fs::exists(m.part()));
  EXPECT_TRUE(claim_download("engine"));
  release_download("engine");
}

TEST(VoiceDownload, LengthRulesAndFailures) {
  using Answer = ScriptedHttp::Answer;
  const std::string id = "en_GB-cori-medium";
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    std::optional<std::string> error;
    std::optional<std::uint64_t> last_total;
  };
  const std::string mb(1'000'000, 'm');
  const std::vector<Case> cases = {
      {"a million bytes, no length", {{200, {}, "{}"}, {200, {}, mb}}, std::nullopt, 63'201'294},
      {"stated length", {{200, {}, "{}"}, {200, {{"content-length", "1000000"}}, mb}}, std::nullopt, 1'000'000},
      {"one byte short", {{200, {}, "{}"}, {200, {}, mb.substr(1)}}, "the voice file came back empty", std::nullopt},
      {"settings missing", {{404, {}, ""}}, "the voice server answered 404 Not Found", std::nullopt},
      {"model breaks off", {{200, {}, "{}"}, {200, {}, mb, 500'000}},
       "download interrupted: Transferred a partial file", std::nullopt},
      {"shorter than stated", {{200, {}, "{}"}, {200, {{"content-length", "2000000"}}, mb}},
       "download interrupted: the connection closed after 1000000 of 2000000 bytes", std::nullopt},
      {"no server", {no_answer()},
       "could not reach the voice server: Couldn't connect to server", std::nullopt},
  };
  for (const auto& c : cases) {
    Narrator n;
    n.http->answers.assign(c.answers.begin(), c.answers.end());
    auto result = download_voice(n.t.app, n.config, id);
    auto voices = n.t.data_dir() / "tts" / "voices";
    if (c.error) {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), *c.error) << c.what;
      EXPECT_FALSE(fs::exists(voices / (id + ".onnx.part"))) << c.what;
      EXPECT_FALSE(fs::exists(voices / (id + ".onnx"))) << c.what;
    } else {
      ASSERT_TRUE(result) << c.what << ": " << result.error();
      EXPECT_EQ(read_text(voices / (id + ".onnx.json")), "{}");
      EXPECT_TRUE(find_voice_model(n.t.app, id));
      auto last = n.t.events->sent.back().second;
      EXPECT_EQ(last, Json({{"id", id}, {"done", *c.last_total}, {"total", *c.last_total}})) << c.what;
    }
  }
  Narrator n;
  EXPECT_EQ(download_voice(n.t.app, n.config, "system").error(), "unknown voice");
  EXPECT_EQ(download_voice(n.t.app, n.config, "Google UK English Female").error(), "unknown voice");
  ASSERT_TRUE(claim_download(id));
  EXPECT_EQ(download_voice(n.t.app, n.config, id).error(), "that voice is already downloading");
  release_download(id);
  write_text(n.t.data_dir() / "tts/voices" / (id + ".onnx"), "m");
  write_text(n.t.data_dir() / "tts/voices" / (id + ".onnx.json"), "{}");
  EXPECT_TRUE(download_voice(n.t.app, n.config, id));
  EXPECT_TRUE(n.http->sent.empty());
}

// A stand-in engine: logs its arguments and input, then writes a small WAV, or fails as told.
struct FakeEngine : Narrator {
  fs::path log = t.root.path() / "engine.log";
  FakeEngine(int exit_code = 0) {
    t.app.processes = std::make_shared<platform::PosixProcesses>();
    write_text(local() / "piper" / "piper",
               fmt::format("#!/bin/sh\necho \"$@\" >> {0}\ncat >> {0}\nwhile [ $# -gt 0 ]; do [ \"$1\" = -f ] && out=$2; "
                           "shift; done\nprintf 'RIFFfakewav' > \"$out\"\nexit {1}\n",
                           log.string(), exit_code),
               0755);
    fs::create_directories(local() / "piper" / "espeak-ng-data");
    write_text(local() / "piper" / ".orvane-engine", config.archive_sha256);
  }
  void install_voice(const std::string& id) {
    write_text(t.data_dir() / "tts/voices" / (id + ".onnx"), "m");
    write_text(t.data_dir() / "tts/voices" / (id + ".onnx.json"), "{}");
  }
};

TEST(Narrate, VoiceChoiceAndFallbacks) {
  {
    Narrator n;
    EXPECT_EQ(narrate(n.t.app, n.config, " \n\t ", std::nullopt).error(), "nothing to read");
    EXPECT_EQ(narrate(n.t.app, n.config, "Hello", std::nullopt).error(), "engine-missing");
  }
  FakeEngine e;
  EXPECT_EQ(narrate(e.t.app, e.config, "Hello", "en_GB-cori-medium").error(), "voice-missing:en_GB-cori-medium");
  EXPECT_EQ(narrate(e.t.app, e.config, "Hello", "System").error(), "voice-missing:en_GB-jenny_dioco-medium");
  e.install_voice("en_GB-jenny_dioco-medium");
  auto spoken = narrate(e.t.app, e.config, "  Hello there \n", "en_GB-cori-medium");
  ASSERT_TRUE(spoken) << spoken.error();
  EXPECT_EQ(*spoken, to_base64("RIFFfakewav"));
  std::string log = read_text(e.log);
  EXPECT_NE(log.find("-m " + (e.t.data_dir() / "tts/voices/en_GB-jenny_dioco-medium.onnx").string() + " -f "),
            std::string::npos);
  EXPECT_NE(log.find("--espeak_data " + (e.local() / "piper/espeak-ng-data").string()), std::string::npos);
  EXPECT_NE(log.find("Hello there"), std::string::npos);
  EXPECT_EQ(log.find("Hello there \n"), std::string::npos);  // trimmed
  auto first = log.find("kq-narrate-");
  ASSERT_NE(first, std::string::npos);
  ASSERT_TRUE(narrate(e.t.app, e.config, "Again", std::nullopt));
  auto second = read_text(e.log).find("kq-narrate-", first + 1);
  EXPECT_NE(second, std::string::npos);
}

TEST(Narrate, FailingEngineLeavesNoAudioFile) {
  FakeEngine e(1);
  e.install_voice("en_GB-jenny_dioco-medium");
  EXPECT_EQ(narrate(e.t.app, e.config, "Hello", std::nullopt).error(), "narrator could not read that");
  std::string log = read_text(e.log);
  auto at = log.find(" -f ") + 4;
  fs::path audio = log.substr(at, log.find(' ', at) - at);
  EXPECT_FALSE(fs::exists(audio));
  struct stat st{};
  ASSERT_EQ(::stat(audio.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Narrate, SystemVoice) {
  Narrator n;
  n.t.app.processes = std::make_shared<platform::PosixProcesses>();
  // Exactly a header's worth of audio is no audio; one byte more is.
  for (auto [bytes, ok] : {std::pair{44, false}, std::pair{45, true}}) {
    fs::path voice = n.t.root.path() / fmt::format("voice{}", bytes);
    write_text(voice, fmt::format("#!/bin/sh\ncat > /dev/null\nhead -c {} /dev/zero\n", bytes), 0755);
    n.config.system_voice_program = voice.string();
    auto spoken = narrate(n.t.app, n.config, "Hello", "system");
    EXPECT_EQ(spoken.has_value(), ok) << bytes;
    if (!ok) {
      EXPECT_EQ(spoken.error(), "the system voice produced no audio");
    }
  }
  n.config.system_voice_program = "espeak-ng";
  auto real = narrate(n.t.app, n.config, "Photosynthesis makes glucose.", "system");
  ASSERT_TRUE(real) << real.error();
  EXPECT_GT(real->size(), 1000u);
  EXPECT_EQ(real->rfind("UklGR", 0), 0u);  // "RIFF"
  EXPECT_TRUE(is_en_gb("EN-gb"));
  EXPECT_FALSE(is_en_gb("en-gbx"));
  EXPECT_FALSE(is_en_gb("en-us"));
}

// The downloads through the real client against a loopback HTTPS server: a body that breaks off is
// resumed with a range request, the archive is checked and unpacked, and a voice arrives whole.
TEST(NarratorDownloads, EndToEndOverHttps) {
  orvane::testing::TestHttpsServer server;
  Narrator n;
  CurlHttpOptions options;
  options.extra_root_pem = server.root_pem();
  n.t.app.http = std::make_shared<CurlHttpClient>(options);
  n.config.engine_sources = {server.url("/downloads/piper.tar.gz")};
  n.config.voice_base_url = server.url("/voices/en/en_GB");
  const std::size_t half = n.archive.size() / 2;
  orvane::testing::ScriptedAnswer cut{200, n.archive, "application/gzip"};
  cut.cut_after = half;
  server.on("/downloads/piper.tar.gz", cut);
  // The server cuts the range out of the whole archive itself and names it in content-range.
  server.on("/downloads/piper.tar.gz", orvane::testing::ScriptedAnswer{206, n.archive, "application/gzip"});
  auto engine = download_engine(n.t.app, n.config);
  ASSERT_TRUE(engine) << engine.error();
  EXPECT_TRUE(find_engine(n.t.app, n.config));
  auto requests = server.received();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].header("range"));
  EXPECT_EQ(requests[1].header("range"), fmt::format("bytes={}-", half));
  EXPECT_EQ(n.waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500)}));

  const std::string id = "en_GB-alan-medium";
  server.on("/voices/en/en_GB/alan/medium/" + id + ".onnx.json", 200, "{\"audio\": {}}");
  server.on("/voices/en/en_GB/alan/medium/" + id + ".onnx",
            orvane::testing::ScriptedAnswer{200, std::string(1'200'000, 'v'), "application/octet-stream"});
  auto voice = download_voice(n.t.app, n.config, id);
  ASSERT_TRUE(voice) << voice.error();
  EXPECT_TRUE(find_voice_model(n.t.app, id));
  EXPECT_FALSE(fs::exists(n.t.data_dir() / "tts/voices" / (id + ".onnx.part")));
}

}  // namespace
}  // namespace orvane::tts
