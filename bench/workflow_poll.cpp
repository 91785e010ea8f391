// get_operation's read (the watchdog and the record) while 100 operations of
// 10 runs wait on queued render jobs, each waiting operation polling the queue,
// writing its run's progress and its activity once a second.
// TOVRA_BENCH_POLL_SECONDS sets how long the reads go on (default 20).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/control.hpp"
#include "db/control_db.hpp"
#include "db/render_queue.hpp"
#include "mcp/workflow/status.hpp"
#include "mcp/workflow/submit.hpp"
#include "mcp/workflow/worker.hpp"

namespace {

using namespace tovra;
using namespace tovra::mcp::workflow;

struct Setup {
  Host host;
  std::vector<std::pair<std::string, std::string>> ops;  // (run, operation)
};

Setup& setup() {
  static std::unique_ptr<Setup> made = [] {
    const auto dir = std::filesystem::temp_directory_path() / "tovra-bench-workflow-poll";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto conn = db::open_control(dir / "control.sqlite3");
    if (!conn) throw std::runtime_error(conn.error().display());
    auto s = std::make_unique<Setup>();
    s->host = Host{std::make_shared<db::ControlDb>(std::move(*conn)), std::make_shared<events::NullSink>(), {}};
    auto& control = *s->host.control;
    register_body("enqueue_render", [](const Host& h, const json::Value& a) -> Result<json::Value> {
      const std::string clip = a["clip_id"];
      auto job = TRY(h.control->read([&](db::Connection& c) {
        return db::control::enqueue_kind(c, {},
                                         {.project_id = "p", .clip_id = clip, .project_db_path = "/nowhere/p.sqlite3",
                                          .input_revision = 1, .job_kind = "render", .variant = "",
                                          .payload_json = std::nullopt});
      }));
      json::Value out = json::Value::object();
      out["job_id"] = job.job_id;
      return out;
    });
    for (int r = 0; r < 10; ++r) {
      const auto run = fmt::format("run-{}", r);
      control.read([&](db::Connection& c) {
        (void)c.execute("INSERT INTO workflow_runs(id,data) VALUES (?1,?2)", run,
                        fmt::format(R"({{"id":"{}","operation":"start_run","stage":"setup","status":"running"}})", run));
      });
      for (int k = 0; k < 10; ++k) {
        json::Value args = json::Value::object();
        args["run_id"] = run;
        args["idempotency_key"] = fmt::format("k{}", k);
        args["clip_id"] = fmt::format("clip-{}-{}", r, k);
        auto reply = submit_as(s->host, "enqueue_render", args);
        if (!reply) throw std::runtime_error(reply.error().display());
        s->ops.emplace_back(run, (*reply)["id"].get<std::string>());
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // every worker is in its wait
    return s;
  }();
  return *made;
}

void BM_GetOperationWhile100Wait(benchmark::State& state) {
  auto& s = setup();
  std::vector<double> ms;
  size_t i = 0;
  for (auto _ : state) {
    const auto& [run, op] = s.ops[i++ % s.ops.size()];
    const auto t0 = std::chrono::steady_clock::now();
    auto r = poll_operation(s.host, run, op);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!r) state.SkipWithError(r.error().display().c_str());
    else if ((*r)["status"] != "running") state.SkipWithError("an operation stopped waiting");
    // An agent polls with pauses; 100 reads a second over the whole set.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::sort(ms.begin(), ms.end());
  auto pct = [&](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(p * ms.size()))]; };
  state.counters["p50_ms"] = pct(0.50);
  state.counters["p99_ms"] = pct(0.99);
  state.counters["max_ms"] = ms.empty() ? 0.0 : ms.back();
}

double seconds() {
  if (const char* s = std::getenv("TOVRA_BENCH_POLL_SECONDS")) return std::atof(s);
  return 20.0;
}

BENCHMARK(BM_GetOperationWhile100Wait)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(seconds());

}  // namespace

BENCHMARK_MAIN();
