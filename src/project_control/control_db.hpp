// The application's one control-database connection behind one lock. Holding the
// lock registers the control-database level of the lock order for the thread.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "db/sqlite.hpp"
#include "project_control/lock_order.hpp"

namespace tovra::project_control {

class ControlDb {
 public:
  explicit ControlDb(db::Connection conn) : conn_(std::move(conn)) {}
  ControlDb(const ControlDb&) = delete;
  ControlDb& operator=(const ControlDb&) = delete;

  class Lock {
   public:
    db::Connection& conn() { return *conn_; }
    db::Connection* operator->() { return conn_; }
    // Lets the lock go early; the guard does nothing more afterwards.
    void unlock() {
      if (lock_.owns_lock()) lock_.unlock();
      order_.reset();
    }

   private:
    friend class ControlDb;
    Lock(std::mutex& mu, db::Connection& conn)
        : order_(std::in_place, lock_order::Level::ControlDb), lock_(mu), conn_(&conn) {}
    std::optional<lock_order::Held> order_;
    std::unique_lock<std::mutex> lock_;
    db::Connection* conn_;
  };

  // Blocks until the connection is free and returns it held.
  Lock lock() { return Lock(mutex_, conn_); }

 private:
  std::mutex mutex_;
  db::Connection conn_;
};

}  // namespace tovra::project_control
