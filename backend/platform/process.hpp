// Starting other programs: always an argument list through posix_spawn, never a
// shell string. Detached children are reaped by a waiting thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace orvane::platform {

// The running program's own path.
Result<std::filesystem::path> current_exe();

// The running program's own arguments, without its name; empty when they cannot be read.
std::vector<std::string> current_arguments();

// Finds a program on PATH (or an absolute path that is executable).
std::optional<std::filesystem::path> find_program(const std::string& name);

// Ignores SIGPIPE for the whole process, so a closed pipe or socket is an error, not an exit.
void ignore_sigpipe();

struct ProcessOutput {
  int exit_code = -1;  // -1 when ended by a signal
  std::string out;
  std::string err;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts argv[0] with the arguments and returns at once; the child is reaped when it ends.
  virtual Status spawn_detached(const std::vector<std::string>& argv) = 0;
  // Runs the program to its end, feeding `input` to its standard input and collecting its output.
  virtual Result<ProcessOutput> run(const std::vector<std::string>& argv, std::string_view input = {}) = 0;
};

class PosixProcesses final : public Processes {
 public:
  Status spawn_detached(const std::vector<std::string>& argv) override;
  Result<ProcessOutput> run(const std::vector<std::string>& argv, std::string_view input = {}) override;
};

// Records what would have been started, for tests.
class FakeProcesses final : public Processes {
 public:
  Status spawn_detached(const std::vector<std::string>& argv) override;
  Result<ProcessOutput> run(const std::vector<std::string>& argv, std::string_view input = {}) override;
  std::vector<std::vector<std::string>> started;
  ProcessOutput next_output{0, {}, {}};
  std::optional<std::string> fail_with;
};

}  // namespace orvane::platform
