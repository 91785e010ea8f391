// Listing a footage tree of 10,000 media files in 100 folders.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "folder/media.hpp"

namespace {

std::filesystem::path tree() {
  static const auto root = [] {
    auto p = std::filesystem::temp_directory_path() / "tovra-bench-scan-10k";
    if (!std::filesystem::exists(p / "done")) {
      std::filesystem::remove_all(p);
      for (int d = 0; d < 100; ++d) {
        auto dir = p / ("day" + std::to_string(d));
        std::filesystem::create_directories(dir);
        for (int f = 0; f < 100; ++f) {
          static const char* kExt[] = {".mp4", ".MOV", ".wav", ".jpg", ".txt"};
          std::ofstream(dir / ("clip" + std::to_string(f) + kExt[f % 5])) << "x";
        }
      }
      std::ofstream(p / "done") << "";
    }
    return p;
  }();
  return root;
}

void BM_ListMedia10k(benchmark::State& state) {
  const auto root = tree();
  size_t found = 0;
  for (auto _ : state) {
    auto files = tovra::folder::list_media(root);
    found = files.size();
    benchmark::DoNotOptimize(files);
  }
  state.counters["files_seen"] = 10000;
  state.counters["media_listed"] = static_cast<double>(found);
}
BENCHMARK(BM_ListMedia10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
