#include "core/executors.hpp"

#include <pthread.h>

namespace orvane {

ThreadPool::ThreadPool(std::string name, unsigned threads) {
  if (threads == 0) threads = 1;
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { run(); });
    // Thread names are at most 15 bytes.
    pthread_setname_np(threads_.back().native_handle(), name.substr(0, 15).c_str());
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void ThreadPool::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  ready_.notify_one();
}

bool ThreadPool::on_pool_thread() const {
  for (const auto& thread : threads_)
    if (thread.get_id() == std::this_thread::get_id()) return true;
  return false;
}

void ThreadPool::run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      work();
    } catch (...) {
      // Work that settles a page call catches its own faults; anything else is dropped
      // here so one bad task cannot end the program.
    }
  }
}

}  // namespace orvane
