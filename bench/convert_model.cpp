// Converting a 1 GiB synthetic F32 checkpoint into the whisper model file,
// against `cp` of the same file in the same run, and the conversion's peak
// memory (measured in a child process that does nothing else).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "speech/convert.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tovra::speech_convert::convert;

constexpr int kTensors = 64;
constexpr std::uint64_t kRows = 4096, kCols = 1024;  // 16 MiB of F32 each: 1 GiB in all

const fs::path& work_dir() {
  static const fs::path dir = [] {
    std::string templ = (fs::temp_directory_path() / "tovra-bench-convert-XXXXXX").string();
    return fs::path(::mkdtemp(templ.data()));
  }();
  return dir;
}

std::string head_block() {
  std::string b = "lmgg";
  b.resize(102'968, '\0');
  auto put32 = [&](std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  put32(50257);
  for (int i = 0; i < 50256; ++i) {
    const std::uint32_t len = i < 5521 ? 7 : 6;
    put32(len);
    b.append(len, 'x');
  }
  put32(0);
  return b;
}

// Written piece by piece, so the benchmark process itself stays small.
const fs::path& checkpoint() {
  static const fs::path file = [] {
    const fs::path p = work_dir() / "synthetic.safetensors";
    std::string header = "{";
    const std::uint64_t bytes = kRows * kCols * 4;
    for (int i = 0; i < kTensors; ++i) {
      if (i) header += ",";
      header += "\"model.decoder.layers." + std::to_string(i) + ".fc1.weight\":{\"dtype\":\"F32\",\"shape\":[" +
                std::to_string(kRows) + "," + std::to_string(kCols) + "],\"data_offsets\":[" +
                std::to_string(bytes * i) + "," + std::to_string(bytes * (i + 1)) + "]}";
    }
    header += "}";
    std::ofstream out(p, std::ios::binary);
    const std::uint64_t n = header.size();
    out.write(reinterpret_cast<const char*>(&n), 8);
    out << header;
    std::vector<float> row(kCols * 64);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<float>(i % 977) * 0.013f - 3.0f;
    for (std::uint64_t written = 0; written < bytes * kTensors; written += row.size() * 4)
      out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * 4));
    return p;
  }();
  return file;
}

void drop_output(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

void BM_ConvertF32Checkpoint(benchmark::State& state) {
  const std::string head = head_block();
  const fs::path out = work_dir() / "converted.bin";
  for (auto _ : state) {
    auto r = convert(checkpoint(), out, head);
    if (!r) state.SkipWithError(r.error().display().c_str());
    state.PauseTiming();
    drop_output(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(checkpoint())));
}
BENCHMARK(BM_ConvertF32Checkpoint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CpOfTheSameFile(benchmark::State& state) {
  const fs::path out = work_dir() / "copied.bin";
  const std::string from = checkpoint().string(), to = out.string();
  for (auto _ : state) {
    std::vector<char*> argv{const_cast<char*>("cp"), const_cast<char*>(from.c_str()), const_cast<char*>(to.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0) state.SkipWithError("no cp");
    int status = 0;
    ::waitpid(pid, &status, 0);
    // cp leaves its data in the page cache; the converter syncs: do the same.
    const int fd = ::open(to.c_str(), O_RDONLY);
    ::fdatasync(fd);
    ::close(fd);
    state.PauseTiming();
    drop_output(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(checkpoint())));
}
BENCHMARK(BM_CpOfTheSameFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One conversion in a fresh child; its peak resident memory as a counter.
void BM_ConvertPeakMemory(benchmark::State& state) {
  const std::string head = head_block();
  const fs::path out = work_dir() / "converted-child.bin";
  long peak_kib = 0;
  for (auto _ : state) {
    const fs::path& in = checkpoint();
    const pid_t pid = ::fork();
    if (pid == 0) _exit(convert(in, out, head) ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("conversion failed");
    peak_kib = usage.ru_maxrss;
    drop_output(out);
  }
  struct rusage self {};
  ::getrusage(RUSAGE_SELF, &self);
  state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024.0;
  state.counters["parent_at_fork_MiB"] = static_cast<double>(self.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ConvertPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(work_dir(), ec);
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
