// Bundle load and save on a project of 100 clips, each with 40 scenes and 60
// cues, in a real project database on disk.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "../tests/bundle/seed.hpp"
#include "../tests/support/temp_dir.hpp"
#include "bundle/load.hpp"
#include "bundle/save.hpp"
#include "db/project_open.hpp"
#include "db/projects.hpp"

namespace {

using namespace tovra;

struct LargeProject {
  test::TempDir dir;
  std::filesystem::path footage = dir.path() / "footage";
  db::Connection conn = db::open_project(db::project_db_path(footage)).value();
  std::string pid = db::project::create_project(conn, "Bench", "Brand", footage.string(), "9:16", "app").value();

  LargeProject() { test::seed::large_project(conn, pid, 100, 40, 60); }
};

LargeProject& project() {
  static auto* p = new LargeProject();  // kept for the whole run
  return *p;
}

void BM_BundleLoad(benchmark::State& state) {
  auto& p = project();
  for (auto _ : state) {
    auto b = bundle::load(p.conn, p.pid);
    if (!b) state.SkipWithError(b.error().display().c_str());
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_BundleLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BundleSaveUnchanged(benchmark::State& state) {
  auto& p = project();
  bundle::ProjectBundle b = bundle::load(p.conn, p.pid).value();
  for (auto _ : state) {
    auto r = bundle::save(p.conn, p.pid, b, b.revision);
    if (!r || *r != b.revision) state.SkipWithError("unchanged save wrote or failed");
  }
}
BENCHMARK(BM_BundleSaveUnchanged)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// For comparison: a content change rewrites every table of the project.
void BM_BundleSaveContent(benchmark::State& state) {
  auto& p = project();
  bundle::ProjectBundle b = bundle::load(p.conn, p.pid).value();
  for (auto _ : state) {
    b.name = b.name == "A" ? "B" : "A";
    auto r = bundle::save(p.conn, p.pid, b, std::nullopt);
    if (!r) state.SkipWithError(r.error().display().c_str());
  }
}
BENCHMARK(BM_BundleSaveContent)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
