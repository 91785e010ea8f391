#include "state/task_pool.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace tovra::state {

struct TaskPool::Impl {
  explicit Impl(std::size_t threads) : pool(threads) {}
  boost::asio::thread_pool pool;
};

TaskPool::TaskPool(std::size_t threads) : impl_(std::make_unique<Impl>(threads)) {}

TaskPool::~TaskPool() = default;

void TaskPool::post(std::function<void()> task) { boost::asio::post(impl_->pool, std::move(task)); }

}  // namespace tovra::state
