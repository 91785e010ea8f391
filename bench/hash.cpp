// Hashing a 1 GiB file the way footage is hashed (64 KiB reads, SHA-256).
// Compare with `openssl dgst -sha256` on the same file: bench/hash_vs_openssl.sh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "analysis/content_hash.hpp"

namespace {

std::filesystem::path bench_file() {
  if (const char* given = std::getenv("TOVRA_BENCH_HASH_FILE")) return given;
  auto p = std::filesystem::temp_directory_path() / "tovra-bench-hash-1gib.bin";
  if (!std::filesystem::exists(p) || std::filesystem::file_size(p) != (1ull << 30)) {
    std::ofstream out(p, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint64_t x = 88172645463325252ull;
    for (auto& c : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x);
    }
    for (int i = 0; i < 1024; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return p;
}

void BM_HashFile1GiB(benchmark::State& state) {
  const auto file = bench_file();
  for (auto _ : state) {
    auto h = tovra::analysis::hash_file(file, [] { return false; });
    if (!h) state.SkipWithError(h.error().display().c_str());
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1ll << 30));
}
BENCHMARK(BM_HashFile1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
