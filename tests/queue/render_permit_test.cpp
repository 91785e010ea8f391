#include "queue/render_permit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tovra::queue {
namespace {

using namespace std::chrono_literals;

template <class F>
bool eventually(F f) {
  for (int i = 0; i < 400; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(RenderPermit, OneSlotAndBusyProbeLeavesItFree) {
  EXPECT_FALSE(render_slot_busy());
  EXPECT_FALSE(render_slot_busy());  // probing did not keep the slot
  std::atomic<bool> preview_ran{false};
  std::thread preview;
  {
    auto job = render_permit();
    EXPECT_TRUE(render_slot_busy());
    preview = std::thread([&] {
      auto p = render_permit();
      preview_ran = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(preview_ran);
    // leaving the scope frees the slot for the preview
  }
  preview.join();
  EXPECT_TRUE(preview_ran);
  EXPECT_TRUE(eventually([] { return !render_slot_busy(); }));
}

TEST(RenderPermit, QueueWaiterIsCountedAndAbandoningLowersTheCount) {
  auto preview = render_permit();
  std::stop_source stop;
  std::optional<RenderPermit> got;
  std::thread worker([&] { got = queue_render_permit(stop.get_token()); });
  EXPECT_TRUE(eventually([] { return render_waiting() == 1; }));
  stop.request_stop();
  worker.join();
  EXPECT_FALSE(got);
  EXPECT_EQ(render_waiting(), 0);
  EXPECT_TRUE(render_slot_busy());  // the preview still holds it

  std::thread second([&] { got = queue_render_permit(); });
  EXPECT_TRUE(eventually([] { return render_waiting() == 1; }));
  { auto drop = std::move(preview); }
  second.join();
  EXPECT_TRUE(got.has_value());
  EXPECT_EQ(render_waiting(), 0);
  got.reset();
  EXPECT_FALSE(render_slot_busy());
}

TEST(RenderPermit, ActiveWorkerRegistry) {
  EXPECT_FALSE(worker_active("job-1"));
  {
    ActiveWorker a("job-1");
    EXPECT_TRUE(worker_active("job-1"));
    ActiveWorker b("job-1");
    b.release();  // the first release of either handle removes the id
    EXPECT_FALSE(worker_active("job-1"));
  }
  EXPECT_FALSE(worker_active("job-1"));
}

}  // namespace
}  // namespace tovra::queue
