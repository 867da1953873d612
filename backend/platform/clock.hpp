// The clock seam: everything that asks the time asks a Clock, so tests can set it.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace orvane::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

// A clock that stands still until a test moves it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point start = {}) : now_(start) {}
  std::chrono::system_clock::time_point now() const override { return now_; }
  void set(std::chrono::system_clock::time_point t) { now_ = t; }
  void advance(std::chrono::system_clock::duration d) { now_ += d; }

 private:
  std::chrono::system_clock::time_point now_;
};

// The local broken-down time of a time point.
std::tm local_tm(std::chrono::system_clock::time_point t);

// Local time formatted with strftime.
std::string format_local(std::chrono::system_clock::time_point t, const char* format);

}  // namespace orvane::platform
