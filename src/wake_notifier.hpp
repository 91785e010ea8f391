// A wake-up notifier for a worker (see background_worker.hpp): holds at most one pending wake-up, so
// notifications while the worker is busy make its next wait return at once
// and several of them count as one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tovra {

class WakeNotifier {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
    }
    cv_.notify_one();
  }

  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return pending_; });
    pending_ = false;
  }

  // False when the time ran out with no wake-up.
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, limit, [&] { return pending_; })) return false;
    pending_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
};

using SharedWake = std::shared_ptr<WakeNotifier>;

}  // namespace tovra
