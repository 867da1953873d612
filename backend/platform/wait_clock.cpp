#include "platform/wait_clock.hpp"

#include <algorithm>

namespace orvane::platform {

FakeWaitClock::time_point FakeWaitClock::now() const {
  return time_point(std::chrono::steady_clock::duration(now_.load()));
}

// The waiter never holds its own mutex and the clock's together, so advance() can take
// each waiter's mutex to notify it without a lost wake-up or a deadlock.
void FakeWaitClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& ready, time_point deadline,
                               const std::function<bool()>& done) {
  lock.unlock();
  {
    std::lock_guard mine(mutex_);
    waiters_.emplace_back(lock.mutex(), &ready);
  }
  waiters_changed_.notify_all();
  lock.lock();
  // What changed while the lock was let go is seen here, before waiting.
  if (!done() && now() < deadline) ready.wait(lock);
  lock.unlock();
  {
    std::lock_guard mine(mutex_);
    auto at = std::find(waiters_.begin(), waiters_.end(), std::make_pair(lock.mutex(), &ready));
    if (at != waiters_.end()) waiters_.erase(at);
  }
  waiters_changed_.notify_all();
  lock.lock();
}

void FakeWaitClock::advance(std::chrono::steady_clock::duration by) {
  std::unique_lock mine(mutex_);
  now_ += by.count();
  // Held throughout, so no waiter can leave (and drop its mutex) while being notified.
  for (auto [waiter_mutex, ready] : waiters_) {
    std::lock_guard theirs(*waiter_mutex);
    ready->notify_all();
  }
}

void FakeWaitClock::wait_for_waiters(std::size_t count) {
  std::unique_lock mine(mutex_);
  waiters_changed_.wait(mine, [&] { return waiters_.size() >= count; });
}

}  // namespace orvane::platform
