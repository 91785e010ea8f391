// The whisper gate: slots by (injected) total memory, waiting and cancelling,
// and the free-memory check.
#include "analysis/whisper_gate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/result.hpp"

namespace tovra::analysis::whisper_gate {
namespace {

using namespace std::chrono_literals;
using test::IsErr;
using test::ok;
constexpr uint64_t kGiB = 1'073'741'824;

TEST(WhisperGate, SlotsFollowTotalMemory) {
  const std::vector<std::pair<uint64_t, unsigned>> table = {
      {0, 1}, {8 * kGiB, 1}, {12 * kGiB - 1, 1}, {12 * kGiB, 2}, {16 * kGiB, 2}, {24 * kGiB - 1, 2},
      {24 * kGiB, 3}, {64 * kGiB, 3}};
  for (auto [bytes, slots] : table) EXPECT_EQ(slot_count(bytes), slots) << bytes;
}

TEST(WhisperGate, InjectedMemoryDecidesHowManyRunAtOnce) {
  Gate roomy([] { return 16 * kGiB; });
  auto a = ok(roomy.acquire({}, {}));
  // A free slot is taken without asking the cancel test.
  auto b = ok(roomy.acquire([] { return true; }, {}));
  EXPECT_EQ(roomy.running(), 2u);
  EXPECT_THAT(roomy.acquire([] { return true; }, {}), IsErr("INVALID", "CANCELED"));
  EXPECT_EQ(roomy.running(), 2u);
}

TEST(WhisperGate, WaiterIsToldHowLongAndTakesTheFreedSlot) {
  Gate small([] { return 8 * kGiB; }, 200ms);
  std::optional<Slot> held(ok(small.acquire({}, {})));
  std::atomic<int> reports{0};
  std::atomic<int> asked{0};
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    auto slot = small.acquire([&] { return ++asked, false; }, [&](Duration waited) {
      EXPECT_GE(waited, 200ms);
      ++reports;
    });
    got = slot.has_value();
  });
  while (reports.load() < 1) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(got.load());
  EXPECT_GE(asked.load(), 1);
  held.reset();  // gives the slot back and wakes the waiter
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(small.running(), 0u);
}

TEST(WhisperGate, CancelWhileWaiting) {
  Gate small([] { return 0; });
  auto held = ok(small.acquire({}, {}));
  int asked = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THAT(small.acquire([&] { return ++asked > 2; }, {}), IsErr("INVALID", "CANCELED"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(small.running(), 1u);
}

TEST(WhisperGate, FreeMemoryCheck) {
  EXPECT_EQ(short_of_memory(std::optional<uint64_t>(4'000'000'000)), std::nullopt);
  EXPECT_EQ(short_of_memory(std::optional<uint64_t>()), std::nullopt);
  EXPECT_TRUE(short_of_memory(std::optional<uint64_t>(3'999'999'999)).has_value());
  EXPECT_EQ(short_of_memory(std::optional<uint64_t>(3'276'800'000)),
            "not measured: memory · this computer has 3.3 GB free and the local speech model needs about 4.0 GB, so "
            "it was not started (it would freeze the machine). Judge this window by its silence ranges, frames and "
            "cachedTranscriptContext; with the user's yes to paid AI it is heard in the cloud instead.");
}

TEST(WhisperGate, ReadsMemAvailable) {
  EXPECT_EQ(parse_mem_available("MemTotal:       16318412 kB\nMemFree: 1 kB\nMemAvailable:    3906250 kB\n"),
            uint64_t{4'000'000'000});
  EXPECT_EQ(parse_mem_available("MemTotal: 1 kB\n"), std::nullopt);
  EXPECT_EQ(parse_mem_available("MemAvailable: lots kB\n"), std::nullopt);
  EXPECT_GT(total_memory(), 0u);
  EXPECT_TRUE(available_memory().has_value());
}

}  // namespace
}  // namespace tovra::analysis::whisper_gate
