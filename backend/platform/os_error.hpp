// Operating-system failures as the text commands show: "<message> (os error N)".
#pragma once

#include <string>

namespace orvane::platform {

// The system's message for an errno value followed by " (os error N)"; a full disk reads
// as a sentence that says what to do.
std::string os_error_text(int error_number);

// os_error_text of the current errno.
std::string last_os_error_text();

// The text of a folder the system cannot give.
inline constexpr const char* kUnknownPath = "unknown path";

}  // namespace orvane::platform
