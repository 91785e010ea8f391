// The application's one control-database connection behind one lock, shared by
// every thread. Callers reach it only through `read` and `write`, so the lock is
// never held past the function they pass: nothing is emitted and nothing is
// called out while it is held. Holding it registers the control-database level
// of the lock order for the thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <mutex>
#include <type_traits>
#include <utility>

#include "db/lock_order.hpp"
#include "db/sqlite.hpp"
#include "db/transact.hpp"

namespace tovra::db {

class ControlDb {
 public:
  explicit ControlDb(Connection conn) : conn_(std::move(conn)) {}
  ControlDb(const ControlDb&) = delete;
  ControlDb& operator=(const ControlDb&) = delete;

  // Runs `f(Connection&)` with the connection held; returns what `f` returns.
  // For reads, and for single statements that need no transaction of their own.
  template <class F>
  decltype(auto) read(F&& f) {
    Held held(mutex_);
    return std::forward<F>(f)(conn_);
  }

  // Runs `f(Connection&)` (returning a Result) with the connection held, inside
  // BEGIN IMMEDIATE: it commits when `f` succeeds and rolls back otherwise.
  // Like `read`, but waits for the lock only until `deadline`, trying again
  // every `poll`; nothing when the deadline passed first. For callers that
  // must answer in time, whatever else holds the database.
  template <class F>
  auto read_until(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds poll, F&& f)
      -> std::optional<std::invoke_result_t<F&, Connection&>> {
    lock_order::Held order(lock_order::Level::ControlDb);
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    while (!lock.owns_lock()) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(poll);
      lock.try_lock();
    }
    return std::forward<F>(f)(conn_);
  }

  template <class F>
  auto write(F&& f) -> std::invoke_result_t<F&, Connection&> {
    Held held(mutex_);
    return transact(conn_, Tx::Immediate, [&] { return f(conn_); });
  }

 private:
  // The order is checked before waiting, so a reversed order is reported
  // instead of deadlocking.
  struct Held {
    explicit Held(std::mutex& mu) : order(lock_order::Level::ControlDb), lock(mu) {}
    lock_order::Held order;
    std::lock_guard<std::mutex> lock;
  };

  std::mutex mutex_;
  Connection conn_;
};

using SharedControl = std::shared_ptr<ControlDb>;

}  // namespace tovra::db
