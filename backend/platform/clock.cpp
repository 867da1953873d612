#include "platform/clock.hpp"

namespace orvane::platform {

std::tm local_tm(std::chrono::system_clock::time_point t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm out{};
  ::localtime_r(&seconds, &out);
  return out;
}

std::string format_local(std::chrono::system_clock::time_point t, const char* format) {
  std::tm tm = local_tm(t);
  char buffer[128];
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

}  // namespace orvane::platform
