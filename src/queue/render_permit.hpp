// Process-wide render facilities of the queue: the one render permit (a single
// slot that every ffmpeg or motion-renderer run holds, whatever the render
// concurrency setting says), the count of queue workers waiting for it, and the
// registry of queue jobs a worker of this process is running right now.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace tovra::queue {

// Owning guard of the render permit; the slot is freed when it ends.
class RenderPermit {
 public:
  RenderPermit(RenderPermit&& o) noexcept : held_(o.held_) { o.held_ = false; }
  RenderPermit(const RenderPermit&) = delete;
  RenderPermit& operator=(const RenderPermit&) = delete;
  RenderPermit& operator=(RenderPermit&& o) noexcept;
  ~RenderPermit();

 private:
  friend std::optional<RenderPermit> render_permit(std::stop_token stop);
  RenderPermit() : held_(true) {}
  void free();
  bool held_;
};

// Waits until the slot is free and takes it. Without a stop token the wait cannot
// be abandoned; with one, a stop request ends the wait without taking the slot.
RenderPermit render_permit();
std::optional<RenderPermit> render_permit(std::stop_token stop);

// The queue engine's way in: counted in `render_waiting` while it waits.
std::optional<RenderPermit> queue_render_permit(std::stop_token stop = {});

// Queue workers waiting for the permit now; optional background work runs only at 0.
int64_t render_waiting();

// Whether the permit is taken, without waiting.
bool render_slot_busy();

// Registers a queue job as being worked on by this process until released.
class ActiveWorker {
 public:
  explicit ActiveWorker(std::string job_id);
  ~ActiveWorker();
  ActiveWorker(ActiveWorker&& o) noexcept : job_id_(std::move(o.job_id_)), active_(o.active_) { o.active_ = false; }
  ActiveWorker(const ActiveWorker&) = delete;
  ActiveWorker& operator=(const ActiveWorker&) = delete;
  ActiveWorker& operator=(ActiveWorker&&) = delete;
  void release();

 private:
  std::string job_id_;
  bool active_;
};

// True while a worker of this process holds a registration for the job.
bool worker_active(const std::string& job_id);

}  // namespace tovra::queue
