#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/os_error.hpp"

extern char** environ;

namespace orvane::platform {

namespace fs = std::filesystem;

Result<fs::path> current_exe() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(os_error_text(ec.value()));
  return exe;
}

std::vector<std::string> current_arguments() {
  std::string all;
  if (FILE* file = std::fopen("/proc/self/cmdline", "rb")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) all.append(buffer, n);
    std::fclose(file);
  }
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

std::optional<fs::path> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (::access(name.c_str(), X_OK) == 0) return fs::path(name);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / name;
      struct stat st{};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

namespace {

std::vector<char*> c_args(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

Result<pid_t> start(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions) {
  if (argv.empty()) return fail(os_error_text(EINVAL));
  auto program = find_program(argv[0]);
  if (!program) return fail(os_error_text(ENOENT));
  auto args = c_args(argv);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program->c_str(), actions, nullptr, args.data(), environ);
  if (rc != 0) return fail(os_error_text(rc));
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Status PosixProcesses::spawn_detached(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  auto pid = start(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (!pid) return fail(pid.error());
  // Reap the child when it ends, so no zombie is left behind.
  std::thread([p = *pid] { wait_exit(p); }).detach();
  return {};
}

Result<ProcessOutput> PosixProcesses::run(const RunSpec& spec) {
  const auto& argv = spec.argv;
  std::string_view input = spec.input;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return fail(last_os_error_text());
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]), ::close(in_pipe[1]);
    return fail(last_os_error_text());
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]), ::close(in_pipe[1]), ::close(out_pipe[0]), ::close(out_pipe[1]);
    return fail(last_os_error_text());
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  if (spec.keep_output) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!spec.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir.c_str());
  auto pid = start(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]), ::close(out_pipe[1]), ::close(err_pipe[1]);
  if (!pid) {
    ::close(in_pipe[1]), ::close(out_pipe[0]), ::close(err_pipe[0]);
    return fail(pid.error());
  }
  ProcessOutput result;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  if (input.empty()) {
    ::close(in_fd), in_fd = -1;
  } else {
    // Never block on a full input pipe while the child waits for us to read its output.
    ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + spec.limit;
  while (out_open || err_open || in_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    int out_at = -1, err_at = -1, in_at = -1;
    if (out_open) fds[out_at = n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[err_at = n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[in_at = n++] = {in_fd, POLLOUT, 0};
    int wait_ms = -1;
    if (spec.limit.count() > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1000));
    }
    if (::poll(fds, n, wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int at, int fd, std::string& into, bool& open) {
      if (at < 0 || fds[at].revents == 0) return;
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        open = false;
      }
    };
    drain(out_at, out_pipe[0], result.out, out_open);
    drain(err_at, err_pipe[0], result.err, err_open);
    if (in_at >= 0 && fds[in_at].revents != 0) {
      ssize_t put = ::write(in_fd, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put < 0 && errno != EINTR && errno != EAGAIN) written = input.size();
      if (written >= input.size()) ::close(in_fd), in_fd = -1;
    }
  }
  ::close(out_pipe[0]), ::close(err_pipe[0]);
  if (in_fd >= 0) ::close(in_fd);
  if (spec.limit.count() > 0 && !result.timed_out) {
    // The output closed, but the child may linger: the limit holds for its exit too.
    for (;;) {
      int status = 0;
      pid_t reaped = ::waitpid(*pid, &status, WNOHANG);
      if (reaped == *pid) {
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
      }
      if (reaped < 0 && errno != EINTR) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        result.timed_out = true;
        break;
      }
      ::usleep(2000);
    }
  }
  if (result.timed_out) ::kill(*pid, SIGKILL);
  result.exit_code = wait_exit(*pid);
  return result;
}

Status FakeProcesses::spawn_detached(const std::vector<std::string>& argv) {
  if (fail_with) return fail(*fail_with);
  started.push_back(argv);
  return {};
}

Result<ProcessOutput> FakeProcesses::run(const RunSpec& spec) {
  if (fail_with) return fail(*fail_with);
  started.push_back(spec.argv);
  return next_output;
}

}  // namespace orvane::platform
