#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "fakes/test_app.hpp"
#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/secret.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using orvane::testing::TempDir;

EnvReader env_of(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

TEST(XdgFolders, BaseDirectoriesAndUserDirs) {
  TempDir home;
  XdgFolders plain(env_of({{"HOME", home.path().string()}}));
  EXPECT_EQ(*plain.roaming(), home.path() / ".config");
  EXPECT_EQ(*plain.local(), home.path() / ".local/share");
  EXPECT_EQ(*plain.documents(), home.path() / "Documents");
  EXPECT_FALSE(plain.downloads());

  XdgFolders set(env_of({{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "relative"}}));
  EXPECT_EQ(*set.roaming(), fs::path("/cfg"));
  EXPECT_EQ(*set.local(), home.path() / ".local/share");  // a relative value is ignored

  fs::create_directories(home.path() / ".config");
  fs::create_directories(home.path() / "Téléchargements");
  std::ofstream(home.path() / ".config/user-dirs.dirs")
      << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n";
  EXPECT_EQ(*plain.documents(), home.path() / "Docs");
  EXPECT_EQ(*plain.downloads(), home.path() / "Téléchargements");
  // A named Downloads folder that is not there counts as none.
  fs::remove(home.path() / "Téléchargements");
  EXPECT_FALSE(plain.downloads());

  XdgFolders homeless(env_of({{"HOME", "relative"}}));
  (void)homeless;  // getpwuid still gives root's home here, so only the XDG rules are checked above
}

TEST(OsError, MessageWithNumber) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  // A full disk says what the student can do about it.
  EXPECT_EQ(os_error_text(ENOSPC),
            "There is no space left on this computer's disk: free some space and try again (os error 28)");
}

TEST(Processes, RunsArgumentListsNotShellStrings) {
  PosixProcesses processes;
  auto echoed = processes.run({"printf", "%s", "a b; $(touch /tmp/orvane-never)"});
  ASSERT_TRUE(echoed) << echoed.error();
  EXPECT_EQ(echoed->out, "a b; $(touch /tmp/orvane-never)");
  EXPECT_EQ(echoed->exit_code, 0);
  EXPECT_FALSE(fs::exists("/tmp/orvane-never"));
  auto fed = processes.run({"cat"}, std::string(200000, 'x'));
  ASSERT_TRUE(fed);
  EXPECT_EQ(fed->out.size(), 200000u);
  EXPECT_EQ(processes.run({"sh", "-c", "exit 3"})->exit_code, 3);
  EXPECT_FALSE(processes.run({"no-such-program-here"}));
  EXPECT_TRUE(processes.spawn_detached({"true"}));
  auto exe = current_exe();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(fs::exists(*exe));
}

TEST(Secrets, KeyFileIsPrivateStableAndNeverReplaced) {
  TempDir dir;
  fs::path file = dir.path() / "local" / "secret.key";
  KeyFileSource source(file);
  auto first = source.key();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), 32u);
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(*KeyFileSource(file).key(), *first);
}

TEST(Secrets, ADamagedKeyFileIsKeptAsideAndANewKeyMade) {
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // A key of another size, one byte too many, and a folder where the file belongs.
  for (const char* damage : {"short", "33", "folder"}) {
    TempDir dir;
    fs::path file = dir.path() / "local" / "secret.key";
    std::string old_key = *KeyFileSource(file).key();
    if (std::string(damage) == "folder") {
      fs::remove(file);
      fs::create_directories(file / "inside");
    } else {
      std::ofstream(file, std::ios::trunc) << (std::string(damage) == "33" ? old_key + "x" : std::string(damage));
    }
    auto fresh = KeyFileSource(file).key();
    ASSERT_TRUE(fresh) << damage << ": " << fresh.error();
    EXPECT_EQ(fresh->size(), 32u) << damage;
    EXPECT_NE(*fresh, old_key) << damage;
    EXPECT_EQ(*KeyFileSource(file).key(), *fresh) << damage;
    fs::path kept = dir.path() / "local" / "secret.key.unusable";
    if (std::string(damage) == "folder") {
      EXPECT_TRUE(fs::is_directory(kept / "inside"));
    } else {
      EXPECT_EQ(read(kept).substr(0, 5), std::string(damage) == "33" ? old_key.substr(0, 5) : "short") << damage;
    }
    // A second damage never replaces the first copy.
    std::ofstream(file, std::ios::trunc) << "again";
    ASSERT_TRUE(KeyFileSource(file).key());
    EXPECT_EQ(read(dir.path() / "local" / "secret.key.unusable-2"), "again") << damage;
  }
}

TEST(Secrets, SealedBytesOpenOnlyWithTheSameKey) {
  SodiumProtector mine(std::make_shared<FixedKeySource>(std::string(32, 'a')));
  SodiumProtector theirs(std::make_shared<FixedKeySource>(std::string(32, 'b')));
  auto a = mine.protect("sk-key");
  auto b = mine.protect("sk-key");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*mine.unprotect(*a), "sk-key");
  EXPECT_FALSE(theirs.unprotect(*a));
  std::string damaged = *a;
  damaged.back() ^= 1;
  EXPECT_FALSE(mine.unprotect(damaged));
  EXPECT_FALSE(mine.unprotect("tiny"));
}

}  // namespace
}  // namespace orvane::platform
