// The loop of a background worker: wait for the update gate, one pass, then
// one pass per wake-up for the life of the process. A failed pass is logged
// and the worker goes back to waiting.
#pragma once

#include <functional>
#include <string>

#include "error.hpp"
#include "state/wake.hpp"

namespace tovra::state {

struct WorkerLoop {
  std::function<void()> wait_for_gate;
  std::function<Result<void>()> pump;
  SharedWake wake;
  std::string log_target;
  std::string startup_error_prefix;  // "queue startup pump error: "
  std::string error_prefix;          // "queue pump error: "
};

// Runs on a thread of its own; never returns.
void spawn_worker(WorkerLoop loop);

}  // namespace tovra::state
