// One connection shared by every thread of the application, used one caller
// at a time: the control database lives behind exactly one of these.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "db/sqlite.hpp"

namespace tovra::db {

class SharedConnection {
 public:
  explicit SharedConnection(Connection conn) : conn_(std::move(conn)) {}

  class Guard {
   public:
    explicit Guard(SharedConnection& owner) : lock_(owner.mutex_), conn_(&owner.conn_) {}
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_; }

   private:
    std::unique_lock<std::mutex> lock_;
    Connection* conn_;
  };

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  Connection conn_;
};

using SharedControl = std::shared_ptr<SharedConnection>;

}  // namespace tovra::db
