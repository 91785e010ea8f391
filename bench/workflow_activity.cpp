// Reading a run's activity page and the workflow snapshot over 1,000,000
// activity rows in 200 runs, against the same activity queries without the
// run index (NOT INDEXED), on one control database file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "db/control.hpp"
#include "db/control_db.hpp"
#include "db/transact.hpp"
#include "mcp/workflow/activity.hpp"
#include "mcp/workflow/views.hpp"

namespace {

using namespace tovra;

constexpr int kRuns = 200;
constexpr int kRows = 1'000'000;

std::string run_id(int i) { return fmt::format("00000000-0000-4000-8000-{:012d}", i); }

db::ControlDb& control() {
  static std::unique_ptr<db::ControlDb> made = [] {
    const auto dir = std::filesystem::temp_directory_path() / "tovra-bench-workflow";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto conn = db::open_control(dir / "control.sqlite3");
    if (!conn) throw std::runtime_error(conn.error().display());
    auto filled = db::transact(*conn, db::Tx::Immediate, [&]() -> Result<void> {
      auto run = TRY(conn->prepare("INSERT INTO workflow_runs(id,data) VALUES (?1,?2)"));
      auto op = TRY(conn->prepare(
          "INSERT INTO workflow_operations(id,run_id,request_key,request,data) VALUES (?1,?2,?3,'{}',?4)"));
      for (int i = 0; i < kRuns; ++i) {
        TRY(run.bind_all(run_id(i), fmt::format(R"({{"id":"{}","operation":"export_mp4","revision":5000,)"
                                                R"("stage":"export","status":"running","updatedAt":1}})",
                                                run_id(i))));
        TRY(run.run());
        run.reset();
        for (int k = 0; k < 5; ++k) {
          const auto id = fmt::format("{}-op{}", run_id(i), k);
          TRY(op.bind_all(id, run_id(i), id,
                          fmt::format(R"({{"id":"{}","operation":"export_mp4","runId":"{}","status":"succeeded"}})", id,
                                      run_id(i))));
          TRY(op.run());
          op.reset();
        }
      }
      auto entry = TRY(conn->prepare("INSERT INTO workflow_activity(data) VALUES (?1)"));
      for (int n = 0; n < kRows; ++n) {
        TRY(entry.bind(1, fmt::format(R"({{"clipId":null,"createdAt":{},"error":null,"operation":"enqueue_render",)"
                                      R"("projectId":"p","runId":"{}","stage":"render","status":"running"}})",
                                      n, run_id(n % kRuns))));
        TRY(entry.run());
        entry.reset();
      }
      return {};
    });
    if (!filled) throw std::runtime_error(filled.error().display());
    (void)conn->exec("ANALYZE");
    return std::make_unique<db::ControlDb>(std::move(*conn));
  }();
  return *made;
}

void BM_RunActivity(benchmark::State& state) {
  auto& c = control();
  int i = 0;
  for (auto _ : state) {
    auto page = mcp::workflow::locked(c, [&](const mcp::workflow::Locked& l) {
      return mcp::workflow::run_activity(l, run_id(i++ % kRuns));
    });
    if (!page) state.SkipWithError(page.error().display().c_str());
    benchmark::DoNotOptimize(page);
  }
}

void BM_Snapshot(benchmark::State& state) {
  auto& c = control();
  for (auto _ : state) {
    auto snap = mcp::workflow::locked(c, [](const mcp::workflow::Locked& l) { return mcp::workflow::snapshot(l); });
    if (!snap) state.SkipWithError(snap.error().display().c_str());
    benchmark::DoNotOptimize(snap);
  }
}

// The two activity queries of a run's page, with or without the run index.
void activity_queries(benchmark::State& state, const char* table) {
  auto& c = control();
  const std::string count = fmt::format("SELECT COUNT(*) FROM {} WHERE json_extract(data,'$.runId')=?1", table);
  const std::string page = fmt::format(
      "SELECT sequence,data FROM {} WHERE json_extract(data,'$.runId')=?1 ORDER BY sequence DESC LIMIT 30", table);
  int i = 0;
  for (auto _ : state) {
    const auto id = run_id(i++ % kRuns);
    auto rows = c.read([&](db::Connection& conn) -> Result<size_t> {
      auto n = TRY(conn.query_row(count, [](db::Statement& s) { return s.int64(0); }, id));
      auto r = TRY(conn.query_all(page, [](db::Statement& s) { return s.text(1); }, id));
      return static_cast<size_t>(n) + r.size();
    });
    if (!rows) state.SkipWithError(rows.error().display().c_str());
    benchmark::DoNotOptimize(rows);
  }
}

void BM_ActivityQueriesIndexed(benchmark::State& state) { activity_queries(state, "workflow_activity"); }
void BM_ActivityQueriesUnindexed(benchmark::State& state) { activity_queries(state, "workflow_activity NOT INDEXED"); }

BENCHMARK(BM_RunActivity)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ActivityQueriesIndexed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ActivityQueriesUnindexed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
