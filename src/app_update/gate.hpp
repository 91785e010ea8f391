// The update gate: a one-way latch the render queue worker, the AI job worker
// and the MCP server wait on before doing any work. The updater holds the only
// `GateOpener`; every waiter holds its own cheap `Gate` copy.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace tovra::app_update {

namespace detail {
struct Latch;
}

class Gate {
 public:
  // Blocks until the gate is open or its opener no longer exists, so a waiter
  // can never hang on an updater that was dropped.
  void wait() const;
  // As `wait`, giving up after `timeout`; true when released.
  bool wait_for(std::chrono::milliseconds timeout) const;
  // True once opened (not merely released by a dropped opener).
  bool is_open() const;
  // Runs `callback` once when the gate is released: at once, on this thread,
  // when it already is; otherwise on the thread that opens it. For waiters
  // that live on an event loop and must not block.
  void on_release(std::function<void()> callback) const;

 private:
  friend class GateOpener;
  explicit Gate(std::shared_ptr<detail::Latch> latch) : latch_(std::move(latch)) {}
  std::shared_ptr<detail::Latch> latch_;
};

class GateOpener {
 public:
  GateOpener();
  ~GateOpener();
  GateOpener(const GateOpener&) = delete;
  GateOpener& operator=(const GateOpener&) = delete;

  Gate gate() const { return Gate(latch_); }
  // Opens the gate and wakes every waiter together; opening twice changes nothing.
  void open();
  bool is_open() const;

 private:
  std::shared_ptr<detail::Latch> latch_;
};

}  // namespace tovra::app_update
