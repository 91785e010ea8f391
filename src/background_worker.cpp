#include "background_worker.hpp"

#include <exception>

#include "log.hpp"

namespace tovra {

Worker::Worker(Options options) : options_(std::move(options)) {
  if (!options_.wake) options_.wake = std::make_shared<WakeNotifier>();
  thread_ = std::jthread([this](std::stop_token stop) {
    run(stop);
    {
      std::lock_guard lock(done_mu_);
      done_ = true;
    }
    done_cv_.notify_all();
  });
}

void Worker::run(std::stop_token stop) {
  if (options_.wait_to_start) options_.wait_to_start(stop);
  if (stop.stop_requested()) return;
  pass(stop, options_.startup_error_prefix);
  for (;;) {
    options_.wake->wait();
    if (stop.stop_requested()) return;
    pass(stop, options_.error_prefix);
  }
}

void Worker::pass(std::stop_token stop, const std::string& prefix) {
  if (!options_.pump) return;
  std::string error;
  try {
    auto done = options_.pump(stop);
    if (done) return;
    error = done.error().display();
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown failure";
  }
  log::error(options_.log_target, prefix + error);
}

void Worker::wake() { options_.wake->notify(); }

void Worker::request_stop() {
  thread_.request_stop();
  options_.wake->notify();  // the loop only notices the stop when its wait returns
}

void Worker::stop() {
  if (!thread_.joinable()) return;
  request_stop();
  thread_.join();
}

bool Worker::stop_within(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return true;
  request_stop();
  std::unique_lock lock(done_mu_);
  if (!done_cv_.wait_for(lock, limit, [&] { return done_; })) return false;
  lock.unlock();
  thread_.join();
  return true;
}

}  // namespace tovra
