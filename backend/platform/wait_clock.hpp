// Monotonic time and waiting with a deadline, behind one seam: the real clock
// waits on a condition variable until the deadline; the fake one stands still
// until a test moves it, and moving it wakes every waiter, so tests of
// time-outs never sleep.
#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace orvane::platform {

class WaitClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~WaitClock() = default;
  virtual time_point now() const = 0;
  // Waits on `ready` (its mutex held in `lock`) until `done` holds or the deadline passes; may wake early,
  // so callers loop. `done` is checked with the lock held.
  virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& ready, time_point deadline,
                          const std::function<bool()>& done) = 0;
};

class SteadyWaitClock final : public WaitClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& ready, time_point deadline,
                  const std::function<bool()>& done) override {
    ready.wait_until(lock, deadline, done);
  }
};

class FakeWaitClock final : public WaitClock {
 public:
  time_point now() const override;
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& ready, time_point deadline,
                  const std::function<bool()>& done) override;
  // Moves time on and wakes every waiter.
  void advance(std::chrono::steady_clock::duration by);
  // Blocks until `count` callers are waiting.
  void wait_for_waiters(std::size_t count);

 private:
  mutable std::mutex mutex_;
  std::condition_variable waiters_changed_;
  // Read without the clock's mutex: callers ask the time while holding their own.
  std::atomic<std::chrono::steady_clock::rep> now_{0};
  std::vector<std::pair<std::mutex*, std::condition_variable*>> waiters_;
};

}  // namespace orvane::platform
