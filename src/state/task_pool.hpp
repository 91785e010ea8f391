// A fixed pool of threads for short background tasks. Kept behind this small
// type so the headers that name it do not pull in Asio.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace tovra::state {

class TaskPool {
 public:
  explicit TaskPool(std::size_t threads);
  // Stops the pool and joins its threads; tasks not yet started are dropped.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovra::state
