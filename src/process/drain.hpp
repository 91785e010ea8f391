// Collecting what a reader of a child's output produced, for callers that
// drive the child themselves: wait a bounded time for the reader, and never
// leave it running. A reader that fails, or does not finish in time, gives
// the empty value; the caller carries on without that output.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "error.hpp"
#include "process/watchdog.hpp"

namespace tovra::liveness {

// The longest wait for a reader before it is told to stop.
inline constexpr Duration kDrainLimit = 5s;
// How often the wait looks whether the reader has finished.
inline constexpr Duration kDrainPoll = 10ms;

// A reader running on a thread of its own. Its body is given a stop token,
// which it watches while it waits for output. Destroying the task stops it
// and waits for it.
template <class T>
class ReaderTask {
 public:
  using Body = std::function<T(std::stop_token)>;

  // Fails with an I/O error when no thread can be started.
  static Result<ReaderTask> start(Body body) {
    auto state = std::make_shared<State>();
    try {
      std::jthread thread([state, body = std::move(body)](std::stop_token stop) {
        std::optional<T> value;
        try {
          value = body(stop);
        } catch (...) {
          // A reader that fails gives no value; the drain turns that into the empty one.
        }
        std::lock_guard lock(state->mu);
        state->value = std::move(value);
        state->finished = true;
      });
      return ReaderTask(std::move(state), std::move(thread));
    } catch (const std::system_error& e) {
      return fail(AppError::io(e.code()));
    }
  }

  ReaderTask(ReaderTask&&) noexcept = default;
  ReaderTask& operator=(ReaderTask&&) noexcept = default;
  ~ReaderTask() { stop(); }

  bool finished() const {
    std::lock_guard lock(state_->mu);
    return state_->finished;
  }

  // Asks the reader to stop and waits for its thread to end.
  void stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
  }

  // The reader's value once it has finished with one; none while it runs or
  // when it failed.
  std::optional<T> take() {
    std::lock_guard lock(state_->mu);
    if (!state_->finished) return std::nullopt;
    return std::exchange(state_->value, std::nullopt);
  }

  bool running() const { return thread_.joinable() && !finished(); }

 private:
  struct State {
    mutable std::mutex mu;
    bool finished = false;
    std::optional<T> value;
  };
  ReaderTask(std::shared_ptr<State> state, std::jthread thread)
      : state_(std::move(state)), thread_(std::move(thread)) {}

  std::shared_ptr<State> state_;
  std::jthread thread_;
};

// Waits at most `limit` (by `clock`) for the reader. Its value when it
// finished with one; the empty value when it failed, or when the time ran out
// (then the reader is stopped and waited for, and whatever it produced late is
// dropped). The reader's thread has ended when this returns.
template <class T>
T drain(ReaderTask<T>& task, Clock& clock, Duration limit = kDrainLimit) {
  const Duration start = clock.now();
  while (!task.finished()) {
    if (clock.now() - start >= limit) {
      task.stop();
      return T{};
    }
    clock.sleep(kDrainPoll);
  }
  task.stop();  // finished: joins at once
  return task.take().value_or(T{});
}

template <class T>
T drain(ReaderTask<T>& task) {
  RealClock clock;
  return drain(task, clock);
}

}  // namespace tovra::liveness
