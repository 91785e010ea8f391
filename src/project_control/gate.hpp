// One lock per project that every project-changing path takes first and holds for
// the whole of its check and write, so no other change of the same project comes
// between them. Changes of different projects never wait for each other.
// Lock order: the gate, then the control database, then the open project's handle.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/lock_order.hpp"

namespace tovra::project_control {

class Gate;

// The gate held; released when it ends (also when the change fails part-way, so
// one failed change never blocks the project).
class GateLock {
 public:
  GateLock(GateLock&&) noexcept = default;
  GateLock(const GateLock&) = delete;
  GateLock& operator=(const GateLock&) = delete;
  GateLock& operator=(GateLock&&) = delete;

 private:
  friend class Gate;
  GateLock(std::shared_ptr<Gate> gate, std::mutex& mu) : gate_(std::move(gate)), order_(db::lock_order::Level::Gate), lock_(mu) {}
  std::shared_ptr<Gate> gate_;  // keeps the gate alive while held
  db::lock_order::Held order_;
  std::unique_lock<std::mutex> lock_;
};

class Gate : public std::enable_shared_from_this<Gate> {
 public:
  GateLock lock() { return GateLock(shared_from_this(), mutex_); }

 private:
  std::mutex mutex_;
};

// The project's gate, made on first request and kept for the life of the process.
std::shared_ptr<Gate> gate(const std::string& project_id);

}  // namespace tovra::project_control
