// The helper programs shipped beside the application's executable: finding
// them, choosing the build that suits the processor (a main build for
// processors with AVX, AVX2, FMA, BMI2 and F16C, a "-baseline" build for the
// others), retrying once with the baseline build when the main build dies of
// an illegal instruction, and running the voice-activity program and the
// local whisper program as watched child processes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/run_process.hpp"
#include "analysis/whisper_gate.hpp"
#include "error.hpp"
#include "process/command.hpp"

namespace tovra::analysis {

struct CpuFeatures {
  bool avx = false;
  bool avx2 = false;
  bool fma = false;
  bool bmi2 = false;
  bool f16c = false;
  static CpuFeatures detect();
};

enum class SidecarVariant { Main, Baseline };
// Main when the processor has all five extensions.
SidecarVariant variant_for(const CpuFeatures& features);
// This machine's variant, detected (and logged) once per process.
SidecarVariant sidecar_variant();

// Where the helper programs are looked for and what runs them. Production
// leaves every field empty; tests point at a folder of test programs, pick a
// variant, a gate, shorter watch limits and a memory answer.
struct SidecarSetup {
  std::optional<std::filesystem::path> dir;  // none: the folder of the running executable
  std::optional<SidecarVariant> variant;     // none: sidecar_variant()
  whisper_gate::Gate* gate = nullptr;        // none: the process gate
  std::optional<ProcessWatch> watch;         // none: ProcessWatch::production()
  std::function<std::optional<std::string>()> short_of_memory;  // none: whisper_gate::short_of_memory
};

using Configure = std::function<void(process::Command&)>;

// The program `name` beside the executable, when it is a file; else the
// invalid error naming it.
Result<std::filesystem::path> sidecar(std::string_view name, const SidecarSetup& setup = {});
// `name` followed by "-baseline" when `baseline`, else `name`.
Result<std::filesystem::path> sidecar_for(std::string_view name, bool baseline, const SidecarSetup& setup = {});
// The program to run first and, for the main build, the baseline build as
// fallback when it exists.
Result<std::pair<std::filesystem::path, std::optional<std::filesystem::path>>> cpu_sidecar_paths(
    std::string_view name, const SidecarSetup& setup = {});

// Runs `run` with `first`; when that died of an illegal instruction and a
// fallback exists, once more with the fallback.
Result<std::string> run_with_cpu_fallback(const std::filesystem::path& first,
                                          const std::optional<std::filesystem::path>& fallback,
                                          const std::function<Result<std::string>(const std::filesystem::path&)>& run);

// Runs "tovra-vad" configured by `configure`; its captured text or the error.
Result<std::string> run_sidecar(const Configure& configure, const std::filesystem::path& folder,
                                const CancelHook& cancel, const SidecarSetup& setup = {});

// A stalled or timed-out read, told apart from other failures.
bool is_speech_stall(const AppError& error);
bool stuck(std::string_view failure_text);

}  // namespace tovra::analysis
