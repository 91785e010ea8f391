// Copying one 1 GiB dropped file into a folder, against `cp` on the same file
// in the same run. The drop copy ends with a full sync of the file, so `cp`
// is measured both alone and followed by `sync <file>`.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "drop_import/copy.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr size_t kSize = size_t{1} << 30;

fs::path work_dir() {
  static const fs::path dir = [] {
    const char* base = std::getenv("TOVRA_BENCH_DIR");
    std::string templ = ((base && *base) ? fs::path(base) : fs::temp_directory_path()) / "tovra-bench-XXXXXX";
    fs::path made = ::mkdtemp(templ.data());
    // Random content, so no file system can shortcut zero pages.
    std::vector<char> block(8 << 20);
    unsigned state = 12345;
    for (auto& c : block) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
    std::ofstream out(made / "dropped.mov", std::ios::binary);
    for (size_t done = 0; done < kSize; done += block.size()) {
      block[0] = static_cast<char>(done >> 23);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return made;
  }();
  return dir;
}

void run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) std::abort();
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void fresh_out(const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  ::sync();  // nothing left over from the previous round is written during the next
}

// Times `copy(src, out)` into a fresh, empty output folder each iteration.
template <class Copy>
void time_copies(benchmark::State& state, Copy copy) {
  const fs::path src = work_dir() / "dropped.mov", out = work_dir() / "out";
  for (auto _ : state) {
    state.PauseTiming();
    fresh_out(out);
    state.ResumeTiming();
    copy(src, out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_DropCopyInto(benchmark::State& state) {
  time_copies(state, [&](const fs::path& src, const fs::path& out) {
    auto report = tovra::drop_import::copy_into(out, false, {src.string()}, [](const auto&) {});
    if (!report || report->copied.size() != 1) state.SkipWithError("drop copy failed");
  });
}

void BM_Cp(benchmark::State& state) {
  time_copies(state, [](const fs::path& src, const fs::path& out) {
    run({"cp", src.string(), (out / "dropped.mov").string()});
  });
}

void BM_CpThenSyncFile(benchmark::State& state) {
  time_copies(state, [](const fs::path& src, const fs::path& out) {
    run({"cp", src.string(), (out / "dropped.mov").string()});
    run({"sync", (out / "dropped.mov").string()});
  });
}

BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CpThenSyncFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DropCopyInto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CpThenSyncFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Name("BM_CpThenSyncFile/again");
BENCHMARK(BM_DropCopyInto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Name("BM_DropCopyInto/again");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  work_dir();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(work_dir());
  return 0;
}
