// Elevation: whether this copy runs as root on behalf of a user (through sudo
// or pkexec), and starting a fresh copy with that user's normal rights before
// this one ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/known_folders.hpp"

namespace orvane {

class Dispatcher;

// Registers running_elevated and restart_normally.
void register_elevation_commands(Dispatcher& dispatcher);

namespace elevation {

// The user an elevated copy acts for.
struct InvokingUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  std::filesystem::path home;
};

// The invoking user when the effective user is root and sudo or pkexec names a user other
// than root; plain root is not elevated. `lookup` finds a user's record by id.
std::optional<InvokingUser> invoking_user(uid_t effective_uid, const platform::EnvReader& env,
                                          const std::function<std::optional<InvokingUser>(uid_t)>& lookup);

// The user database's record for an id.
std::optional<InvokingUser> lookup_user(uid_t uid);

// True when this process is elevated.
bool is_elevated();

// The command that starts `exe` with `args` again: as the invoking user when there is one.
std::vector<std::string> restart_command(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                         const std::optional<InvokingUser>& user);

// How the process ends once a restart has replied. The window host replaces it so
// the page's storage is written out first; the default ends the process at once.
void set_process_exit(std::function<void(int)> exit);
// How the ending is put off; tests replace it to see the delay without waiting.
void set_exit_scheduler(std::function<void(std::chrono::milliseconds, std::function<void()>)> scheduler);

// The program's own arguments, passed on to the restarted copy.
void set_restart_arguments(std::vector<std::string> args);

}  // namespace elevation
}  // namespace orvane
