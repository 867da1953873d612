// Standard Base64 (RFC 4648, with padding), as the settings file and the narrator's audio use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The bytes as standard Base64 text.
std::string to_base64(std::string_view bytes);

// The bytes of standard Base64 text, or none when it is not such text.
std::optional<std::string> from_base64(std::string_view text);

}  // namespace orvane
