// A fixed number of threads that run request bodies (IPC commands, MCP
// methods) off the I/O thread. Stopping drops the calls not yet started and
// waits a bounded time for the running ones, so a call that lasts minutes
// cannot hold up the app's exit; a call still running is left to finish on its
// own thread, which keeps what it needs alive itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace tovra::net {

class WorkLane {
 public:
  explicit WorkLane(size_t threads) : state_(std::make_shared<State>()) {
    for (size_t i = 0; i < std::max<size_t>(1, threads); ++i) {
      threads_.emplace_back([state = state_] {
        for (;;) {
          try {
            state->io.run();
            break;
          } catch (...) {
            // A body that throws must not end the process; the call itself
            // already turned it into an error answer.
          }
        }
        std::lock_guard lock(state->mutex);
        ++state->finished;
        state->done.notify_all();
      });
    }
  }

  ~WorkLane() { stop(std::chrono::milliseconds(0)); }
  WorkLane(const WorkLane&) = delete;
  WorkLane& operator=(const WorkLane&) = delete;

  void post(std::function<void()> work) { boost::asio::post(state_->io, std::move(work)); }

  // Returns false when some call was still running after `grace`.
  bool stop(std::chrono::milliseconds grace) {
    if (stopped_) return all_finished_;
    stopped_ = true;
    state_->guard.reset();
    state_->io.stop();
    std::unique_lock lock(state_->mutex);
    all_finished_ = state_->done.wait_for(lock, grace, [&] { return state_->finished == threads_.size(); });
    lock.unlock();
    for (auto& t : threads_) {
      if (all_finished_)
        t.join();
      else
        t.detach();
    }
    return all_finished_;
  }

 private:
  struct State {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{boost::asio::make_work_guard(io)};
    std::mutex mutex;
    std::condition_variable done;
    size_t finished = 0;
  };
  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
  bool all_finished_ = true;
};

}  // namespace tovra::net
