#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace orvane::platform {

std::string os_error_text(int error_number) {
  // The one failure a student can mend themselves, said so that they can.
  if (error_number == ENOSPC || error_number == EDQUOT)
    return fmt::format("There is no space left on this computer's disk: free some space and try again (os error {})",
                       error_number);
  char buffer[256];
  // The GNU strerror_r returns the message, which may not be the buffer.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, error_number);
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace orvane::platform
