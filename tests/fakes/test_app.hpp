// An App made of fakes around a fresh temporary folder, for back-end tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/executors.hpp"
#include "platform/clock.hpp"
#include "platform/file_ops.hpp"
#include "platform/known_folders.hpp"
#include "platform/opener.hpp"
#include "platform/process.hpp"
#include "platform/secret.hpp"

namespace orvane::testing {

// A folder under the system temporary folder, removed when the test ends.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Real file operations, except the one a test tells to fail.
class FailingFileOps final : public platform::FileOps {
 public:
  enum class Step { none, write, rename, sync_dir };
  Step fail_at = Step::none;
  std::string message = "Input/output error (os error 5)";
  Status create_write_sync(const std::filesystem::path& path, std::string_view bytes, unsigned mode) override {
    if (fail_at == Step::write) {
      // Leave part of the text behind, as an interrupted write would.
      (void)real_.create_write_sync(path, bytes.substr(0, bytes.size() / 2), mode);
      return fail(message);
    }
    return real_.create_write_sync(path, bytes, mode);
  }
  Status rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (fail_at == Step::rename) return fail(message);
    return real_.rename(from, to);
  }
  Status sync_dir(const std::filesystem::path& dir) override {
    if (fail_at == Step::sync_dir) return fail(message);
    return real_.sync_dir(dir);
  }
  Status remove(const std::filesystem::path& path) override { return real_.remove(path); }

 private:
  platform::PosixFileOps real_;
};

// Events sent to the page, kept for assertions.
class RecordingEvents final : public EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mutex);
    sent.emplace_back(event, payload);
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> sent;
};

// The outcome of one dispatched call.
struct Settled {
  bool ok = false;
  Json value;  // the result, or the error sentence as a string
};

struct TestApp {
  TempDir root;
  std::shared_ptr<platform::FixedFolders> folders = std::make_shared<platform::FixedFolders>(root.path());
  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  std::shared_ptr<FailingFileOps> files = std::make_shared<FailingFileOps>();
  std::shared_ptr<platform::FakeProcesses> processes = std::make_shared<platform::FakeProcesses>();
  std::shared_ptr<platform::FakeOpener> opener = std::make_shared<platform::FakeOpener>();
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  App app;

  TestApp() {
    app.folders = folders;
    app.clock = clock;
    app.files = files;
    app.processes = processes;
    app.opener = opener;
    app.events = events;
    app.secrets = std::make_shared<platform::SodiumProtector>(
        std::make_shared<platform::FixedKeySource>(std::string(32, 'k')));
    // Tasks run inline, so a test sees every call settled when dispatch returns.
    app.tasks = std::make_shared<InlineExecutor>();
    app.blocking = app.tasks;
  }

  std::filesystem::path data_dir() const { return root.path() / "roaming" / kAppIdentifier; }

  // Calls a command through the dispatcher and returns how it settled.
  static Settled call(const Dispatcher& dispatcher, const std::string& command, Json args = Json::object()) {
    std::optional<Settled> out;
    dispatcher.dispatch(Invocation{command, std::move(args)}, Resolver([&](bool ok, std::string text) {
                          out = Settled{ok, Json::parse(text)};
                        }));
    return out.value_or(Settled{false, "unsettled"});
  }
};

}  // namespace orvane::testing
