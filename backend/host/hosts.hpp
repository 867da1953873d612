// The two hosts' entry points, for start-up.
#pragma once

#include <vector>

#include "host/host.hpp"

namespace orvane {

struct AppConfig;

// True when a graphical display is there to open a window on.
bool display_available();

// Opens the window and runs the GTK loop on this thread until the window closes.
int run_window_host(App& app, const Dispatcher& dispatcher, const AppConfig& config,
                    const std::vector<SetupStep>& setup_steps);

// Serves the page on 127.0.0.1, prints the address to open, and serves until the process ends.
int run_loopback_host(App& app, const Dispatcher& dispatcher, const AppConfig& config, const HostOptions& options,
                      const std::vector<SetupStep>& setup_steps);

}  // namespace orvane
