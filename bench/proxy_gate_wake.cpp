// The pacing gate's wake-up: the time from dropping a counted pass to the
// waiting ninth caller of the same origin starting. The gate waits in slices
// of 250 ms; a dropped pass must wake its waiters at once instead of leaving
// them to the end of their slice. Reports the median and the 99th percentile
// of 1,000 rounds (aim: median under 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "proxy_gate/gate.hpp"

namespace {

using namespace std::chrono_literals;
using tovra::proxy_gate::Gate;
using tovra::proxy_gate::Pass;
using Clock = std::chrono::steady_clock;

constexpr const char* kAddress = "https://svc.example/api/ai/audio/transcriptions";

void BM_GateWakeAfterDroppedPass(benchmark::State& state) {
  const int rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Gate gate(tovra::proxy_gate::steady_clock());
    std::vector<Pass> held;
    for (int i = 0; i < 8; ++i) held.push_back(std::move(*gate.enter(kAddress, "stt", std::nullopt, true)));

    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(rounds));
    for (int r = 0; r < rounds; ++r) {
      std::atomic<bool> entering = false;
      Clock::time_point started{};
      std::thread ninth([&] {
        entering = true;
        auto pass = gate.enter(kAddress, "stt", std::nullopt, true);
        started = Clock::now();
        held.push_back(std::move(*pass));  // safe: the main thread waits in join
      });
      while (!entering) std::this_thread::yield();
      // Let the ninth reach its wait on the gate before the pass is dropped.
      std::this_thread::sleep_for(2ms);
      auto dropped_at = Clock::now();
      Pass last = std::move(held.back());
      held.pop_back();
      last.release();
      ninth.join();
      micros.push_back(std::chrono::duration<double, std::micro>(started - dropped_at).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
  }
}
BENCHMARK(BM_GateWakeAfterDroppedPass)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
