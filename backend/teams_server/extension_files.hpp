// The Teams browser extension the program carries: its nine files, built into
// the program from teams-extension/ and written out unchanged.
#pragma once

#include <array>
#include <string_view>

namespace orvane {

struct ExtensionFile {
  std::string_view path;     // relative, "/" as separator ("icons/icon32.png")
  std::string_view content;  // the exact bytes
};

// In the order they are written: manifest, scripts, README, then the icons.
extern const std::array<ExtensionFile, 9> EXTENSION_FILES;

}  // namespace orvane
