#include "state/worker_loop.hpp"

#include <thread>

#include "log.hpp"

namespace tovra::state {
namespace {

void pass(const WorkerLoop& loop, const std::string& prefix) {
  try {
    auto done = loop.pump();
    if (!done) log::error(loop.log_target, prefix + done.error().display());
  } catch (const std::exception& e) {
    log::error(loop.log_target, prefix + e.what());
  } catch (...) {
    log::error(loop.log_target, prefix + "unknown failure");
  }
}

}  // namespace

void spawn_worker(WorkerLoop loop) {
  std::thread([loop = std::move(loop)] {
    if (loop.wait_for_gate) loop.wait_for_gate();
    pass(loop, loop.startup_error_prefix);
    for (;;) {
      loop.wake->wait();
      pass(loop, loop.error_prefix);
    }
  }).detach();
}

}  // namespace tovra::state
