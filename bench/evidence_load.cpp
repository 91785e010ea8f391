// Loading a project's analysis index of 500 sources (60 frames, 5 pages and
// 300 segments with phrases each) with `analysis::load`, against a plain
// nlohmann parse of the same bytes into a generic value.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "analysis/index.hpp"
#include "durable_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tovra;

std::string hash_for(int i) {
  std::string h = std::to_string(1000000 + i);
  return std::string(64 - h.size(), 'a') + h;
}

analysis::Index big_index() {
  analysis::Index index;
  for (int i = 0; i < 500; ++i) {
    auto h = hash_for(i);
    auto e = analysis::new_record(h, "footage/วันที่ " + std::to_string(i / 50) + "/take-" + std::to_string(i) + ".mp4",
                                  "video");
    e.visual_layout_version = analysis::kVisualLayoutVersion;
    e.visual_complete = true;
    e.duration_ms = 600000;
    e.speech_state = "speech";
    for (int f = 0; f < 60; ++f)
      e.frames.push_back({"f" + std::to_string(f + 1), f * 10000,
                          "Tovra/analysis/" + h + "/frames/frame-" + std::to_string(10000 + f).substr(1) + ".jpg"});
    for (int p = 0; p < 5; ++p)
      e.pages.push_back("Tovra/analysis/" + h + "/sheet-000" + std::to_string(p + 1) + ".jpg");
    for (int s = 0; s < 300; ++s) {
      analysis::Segment seg{"s" + std::to_string(s + 1), s * 2000, s * 2000 + 1800, "สวัสดีครับ วันนี้มาแนะนำสินค้า",
                            std::nullopt, std::nullopt, std::nullopt};
      seg.phrases = std::vector<analysis::Phrase>{
          {s * 2000, s * 2000 + 800, "สวัสดีครับ", std::nullopt, std::nullopt,
           std::vector<std::optional<std::int64_t>>{s * 2000, s * 2000 + 80, std::nullopt, s * 2000 + 240}},
          {s * 2000 + 900, s * 2000 + 1800, "วันนี้มาแนะนำสินค้า", std::nullopt, "window", std::nullopt}};
      e.segments.push_back(std::move(seg));
    }
    index.assets.push_back(std::move(e));
  }
  return index;
}

struct Fixture {
  fs::path project;
  std::string bytes;
  Fixture() {
    std::string templ = (fs::temp_directory_path() / "tovra-bench-XXXXXX").string();
    project = ::mkdtemp(templ.data());
    bytes = json::to_pretty(big_index());
    fs::create_directories(analysis::root(project));
    std::ofstream(analysis::root(project) / "index.json", std::ios::binary) << bytes;
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(project, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::string read_index_file() {
  std::ifstream in(analysis::root(fixture().project) / "index.json", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_AnalysisLoad(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto index = analysis::load(f.project);
    if (index.assets.size() != 500) state.SkipWithError("index did not load");
    benchmark::DoNotOptimize(index);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_AnalysisLoad)->Unit(benchmark::kMillisecond);

// The same file read and parsed by nlohmann into a generic value.
void BM_NlohmannParseFile(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(read_index_file());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_NlohmannParseFile)->Unit(benchmark::kMillisecond);

// Both without the file: the index text already in memory.
void BM_AnalysisLoadText(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto index = analysis::load_text(f.project, f.bytes);
    benchmark::DoNotOptimize(index);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_AnalysisLoadText)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseText(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(f.bytes);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_NlohmannParseText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
