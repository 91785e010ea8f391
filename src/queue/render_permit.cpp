#include "queue/render_permit.hpp"

#include <condition_variable>
#include <mutex>
#include <unordered_set>

namespace tovra::queue {
namespace {

struct Slot {
  std::mutex mu;
  std::condition_variable_any freed;
  bool taken = false;
};

Slot& slot() {
  static Slot* s = new Slot();  // never destroyed: workers may hold it during exit
  return *s;
}

std::atomic<int64_t> waiting{0};

struct Registry {
  std::mutex mu;
  std::unordered_set<std::string> ids;
};

Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

RenderPermit::~RenderPermit() { free(); }

RenderPermit& RenderPermit::operator=(RenderPermit&& o) noexcept {
  if (this != &o) {
    free();
    held_ = o.held_;
    o.held_ = false;
  }
  return *this;
}

void RenderPermit::free() {
  if (!held_) return;
  held_ = false;
  Slot& s = slot();
  {
    std::lock_guard lock(s.mu);
    s.taken = false;
  }
  s.freed.notify_one();
}

RenderPermit render_permit() {
  // A default stop token can never be stopped, so the wait always ends with the slot.
  return std::move(*render_permit(std::stop_token{}));
}

std::optional<RenderPermit> render_permit(std::stop_token stop) {
  Slot& s = slot();
  std::unique_lock lock(s.mu);
  if (!s.freed.wait(lock, stop, [&] { return !s.taken; })) return std::nullopt;
  s.taken = true;
  return RenderPermit();
}

std::optional<RenderPermit> queue_render_permit(std::stop_token stop) {
  waiting.fetch_add(1);
  auto permit = render_permit(stop);
  waiting.fetch_sub(1);
  return permit;
}

int64_t render_waiting() { return waiting.load(); }

bool render_slot_busy() {
  Slot& s = slot();
  std::lock_guard lock(s.mu);
  return s.taken;
}

ActiveWorker::ActiveWorker(std::string job_id) : job_id_(std::move(job_id)), active_(true) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.ids.insert(job_id_);
}

void ActiveWorker::release() {
  if (!active_) return;
  active_ = false;
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.ids.erase(job_id_);
}

ActiveWorker::~ActiveWorker() { release(); }

bool worker_active(const std::string& job_id) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  return r.ids.contains(job_id);
}

}  // namespace tovra::queue
