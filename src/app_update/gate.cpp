#include "app_update/gate.hpp"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace tovra::app_update {

namespace detail {
struct Latch {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  bool opener_gone = false;
  std::vector<std::function<void()>> callbacks;

  bool released() const { return open || opener_gone; }

  // Marks the latch released (by `set`), then runs the pending callbacks
  // outside the lock so a callback may touch the gate again.
  void release(bool Latch::*flag) {
    std::vector<std::function<void()>> run;
    {
      std::lock_guard lock(mutex);
      if (released()) {
        this->*flag = true;
        return;
      }
      this->*flag = true;
      run.swap(callbacks);
    }
    cv.notify_all();
    for (auto& cb : run) cb();
  }
};
}  // namespace detail

void Gate::wait() const {
  std::unique_lock lock(latch_->mutex);
  latch_->cv.wait(lock, [&] { return latch_->released(); });
}

bool Gate::wait_for(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(latch_->mutex);
  return latch_->cv.wait_for(lock, timeout, [&] { return latch_->released(); });
}

bool Gate::is_open() const {
  std::lock_guard lock(latch_->mutex);
  return latch_->open;
}

void Gate::on_release(std::function<void()> callback) const {
  {
    std::lock_guard lock(latch_->mutex);
    if (!latch_->released()) {
      latch_->callbacks.push_back(std::move(callback));
      return;
    }
  }
  callback();
}

GateOpener::GateOpener() : latch_(std::make_shared<detail::Latch>()) {}

GateOpener::~GateOpener() { latch_->release(&detail::Latch::opener_gone); }

void GateOpener::open() { latch_->release(&detail::Latch::open); }

bool GateOpener::is_open() const {
  std::lock_guard lock(latch_->mutex);
  return latch_->open;
}

}  // namespace tovra::app_update
