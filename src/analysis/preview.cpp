#include "analysis/preview.hpp"

#include <condition_variable>
#include <mutex>

#include "log.hpp"

namespace tovra::analysis::preview {
namespace {

// The source-preview worker's lock and wake-up; `busy` is set while the
// worker runs a preview step (no preview worker runs in this build yet).
struct Worker {
  std::mutex mu;
  std::condition_variable cv;
  int holds = 0;
  bool busy = false;
};

Worker& worker() {
  static Worker* w = new Worker();
  return *w;
}

}  // namespace

void schedule_registered(db::Connection&, const events::SharedSink&) {
  log::warn_once("tovra::analysis::preview", "background source previews are not available yet");
}

CpuHold::CpuHold() {
  Worker& w = worker();
  std::unique_lock lock(w.mu);
  ++w.holds;
  w.cv.notify_all();
  w.cv.wait(lock, [&] { return !w.busy; });
}

CpuHold::~CpuHold() {
  Worker& w = worker();
  {
    std::lock_guard lock(w.mu);
    --w.holds;
  }
  w.cv.notify_all();
}

CpuHold cpu_hold() { return CpuHold(); }

int holds() {
  Worker& w = worker();
  std::lock_guard lock(w.mu);
  return w.holds;
}

}  // namespace tovra::analysis::preview

namespace tovra::analysis::tags {
void schedule_registered(db::Connection&, const events::SharedSink&) {
  log::warn_once("tovra::analysis::tags", "background frame tagging is not available yet");
}
}  // namespace tovra::analysis::tags
