#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/executors.hpp"
#include "host/config.hpp"
#include "host/host.hpp"
#include "host/hosts.hpp"
#include "platform/known_folders.hpp"

namespace orvane {

Result<HostOptions> parse_host_options(const std::vector<std::string>& args) {
  static const char* usage = "usage: orvane [--window | --serve [--port N]]";
  HostOptions options;
  options.argv = args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--serve") {
      options.mode = HostOptions::Mode::serve;
    } else if (arg == "--window") {
      options.mode = HostOptions::Mode::window;
    } else if (arg == "--port" && i + 1 < args.size()) {
      char* end = nullptr;
      long port = std::strtol(args[++i].c_str(), &end, 10);
      if (!end || *end != '\0' || port < 1 || port > 65535) return fail(usage);
      options.port = static_cast<int>(port);
    } else {
      return fail(usage);
    }
  }
  return options;
}

namespace {

struct ConfigJob {
  std::optional<Result<AppConfig>> result;
};

void* build_config_thread(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  job->result = build_app_config();
  return nullptr;
}

// The configuration is one large structure; it is built on a thread with a large stack.
AppConfig build_config_on_big_stack() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  ConfigJob job;
  pthread_t thread;
  int err = pthread_create(&thread, &attr, build_config_thread, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(err));
    std::abort();
  }
  pthread_setname_np(thread, "build-config");
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fprintf(stderr, "the generated application configuration failed during its creation%s%s\n",
                 job.result ? ": " : "", job.result ? job.result->error().c_str() : "");
    std::exit(101);
  }
  return std::move(**job.result);
}

}  // namespace

int run_app(const HostOptions& options, const std::function<void(App&)>& wire,
            const std::function<void(Dispatcher&)>& register_commands, const std::vector<SetupStep>& setup_steps) {
  App app = make_system_app();
  {
    std::vector<std::filesystem::path> bases;
    if (auto roaming = app.folders->roaming()) bases.push_back(*roaming);
    if (auto local = app.folders->local()) bases.push_back(*local);
    migrate_legacy_data_dir(bases, app.identifier);
  }
  const AppConfig config = build_config_on_big_stack();

  unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  auto tasks = std::make_shared<ThreadPool>("tasks", cores);
  auto blocking = std::make_shared<ThreadPool>("blocking", 4);
  app.tasks = tasks;
  app.blocking = blocking;
  if (wire) wire(app);
  Dispatcher dispatcher(app);
  register_commands(dispatcher);

  bool window = options.mode == HostOptions::Mode::window ||
                (options.mode == HostOptions::Mode::automatic && display_available());
  if (options.mode == HostOptions::Mode::automatic && !window) {
    std::fprintf(stderr, "No display: serving the page on this computer instead of opening a window.\n");
  }
  return window ? run_window_host(app, dispatcher, config, setup_steps)
                : run_loopback_host(app, dispatcher, config, options, setup_steps);
}

}  // namespace orvane
