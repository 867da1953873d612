#include "elevation/elevation.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "platform/process.hpp"

namespace orvane {
namespace elevation {

namespace {

struct Hooks {
  std::mutex mutex;
  std::function<void(int)> exit = [](int code) { std::_Exit(code); };
  std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule =
      [](std::chrono::milliseconds delay, std::function<void()> then) {
        std::thread([delay, then = std::move(then)] {
          std::this_thread::sleep_for(delay);
          then();
        }).detach();
      };
  std::vector<std::string> args;
};

Hooks& hooks() {
  static Hooks instance;
  return instance;
}

std::optional<uid_t> parse_uid(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 0xFFFFFFFEull) return std::nullopt;
  return static_cast<uid_t>(value);
}

}  // namespace

std::optional<InvokingUser> invoking_user(uid_t effective_uid, const platform::EnvReader& env,
                                          const std::function<std::optional<InvokingUser>(uid_t)>& lookup) {
  if (effective_uid != 0) return std::nullopt;
  for (const char* name : {"SUDO_UID", "PKEXEC_UID"}) {
    auto value = env(name);
    if (!value) continue;
    auto uid = parse_uid(*value);
    if (!uid || *uid == 0) continue;
    return lookup(*uid);
  }
  return std::nullopt;
}

std::optional<InvokingUser> lookup_user(uid_t uid) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd record{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return InvokingUser{found->pw_uid, found->pw_gid, found->pw_name, found->pw_dir};
}

bool is_elevated() { return invoking_user(::geteuid(), platform::process_env(), lookup_user).has_value(); }

std::vector<std::string> restart_command(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                         const std::optional<InvokingUser>& user) {
  std::vector<std::string> argv;
  if (user) {
    // Drop to the user's ids and groups, with the user's own home and names, and without
    // the variables that would mark the new copy as acting for someone.
    argv = {"setpriv",
            "--reuid=" + std::to_string(user->uid),
            "--regid=" + std::to_string(user->gid),
            "--init-groups",
            "--",
            "env"};
    for (const char* name : {"SUDO_UID", "SUDO_GID", "SUDO_USER", "SUDO_COMMAND", "PKEXEC_UID"}) {
      argv.push_back("-u");
      argv.push_back(name);
    }
    argv.push_back("HOME=" + user->home.string());
    argv.push_back("USER=" + user->name);
    argv.push_back("LOGNAME=" + user->name);
  }
  argv.push_back(exe.string());
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

void set_process_exit(std::function<void(int)> exit) {
  std::lock_guard lock(hooks().mutex);
  hooks().exit = std::move(exit);
}

void set_exit_scheduler(std::function<void(std::chrono::milliseconds, std::function<void()>)> scheduler) {
  std::lock_guard lock(hooks().mutex);
  hooks().schedule = std::move(scheduler);
}

void set_restart_arguments(std::vector<std::string> args) {
  std::lock_guard lock(hooks().mutex);
  hooks().args = std::move(args);
}

}  // namespace elevation

void register_elevation_commands(Dispatcher& dispatcher) {
  using namespace elevation;
  dispatcher.add("running_elevated", Runs::main, {},
                 [](App&, const Args&) -> Result<Reply> { return Reply(is_elevated()); });
  dispatcher.add("restart_normally", Runs::main, {}, [](App& app, const Args&) -> Result<Reply> {
    auto exe = platform::current_exe();
    if (!exe) return fail("Could not find the app: " + exe.error());
    std::vector<std::string> args;
    std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule;
    {
      std::lock_guard lock(hooks().mutex);
      args = hooks().args;
      schedule = hooks().schedule;
    }
    auto started = app.processes->spawn_detached(
        restart_command(*exe, args, invoking_user(::geteuid(), platform::process_env(), lookup_user)));
    if (!started) return fail("Could not restart through Explorer: " + started.error());
    // The reply goes out now; the process ends a moment later.
    schedule(std::chrono::milliseconds(200), [] {
      std::function<void(int)> exit;
      {
        std::lock_guard lock(hooks().mutex);
        exit = hooks().exit;
      }
      exit(0);
    });
    return Reply(nullptr);
  });
}

}  // namespace orvane
