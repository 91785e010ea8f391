// Runs of the local whisper program: under the whisper gate, with a progress
// reader, a busy hook, one "safe" retry without carried context, and failure
// messages for the user and for agents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/run_process.hpp"
#include "analysis/sidecar.hpp"
#include "error.hpp"

namespace tovra::analysis {

// Characters of error tail a whisper run keeps.
inline constexpr size_t kWhisperTailLimit = 64000;
// Appended after the caller's arguments on every run: progress, no GPU, no
// flash attention.
inline const std::vector<std::string> kWhisperBaseArgs = {"-pp", "-ng", "-nfa"};
// Appended on the safe retry: the same, and no text carried as context.
inline const std::vector<std::string> kWhisperSafeArgs = {"-ng", "-nfa", "-mc", "0"};

using ProgressFn = std::function<void(uint32_t percent)>;
using HeartbeatFn = std::function<void(Duration)>;

// The watch of a whisper run: the run settings, the busy hook and the label
// (the footage's display name) used in messages.
struct WhisperWatch {
  ProcessWatch watch;
  BusyHook busy;
  std::string label;
};

struct ShortRun {
  enum class Kind { Ran, NotStarted, Failed };
  Kind kind = Kind::Ran;
  std::string text;  // the reason (NotStarted) or the note (Failed)
};

Result<std::string> run_whisper(const Configure& configure, const std::filesystem::path& folder,
                                const CancelHook& cancel, std::string_view label, const ProgressFn& progress,
                                const HeartbeatFn& heartbeat, const SidecarSetup& setup = {});

Result<ShortRun> run_whisper_short(const Configure& configure, const std::filesystem::path& folder,
                                   const CancelHook& cancel, std::string_view label, const SidecarSetup& setup = {});

// One attempt and, unless it was cancelled, timed out or refused by the
// processor, the safe retry.
Result<std::string> run_with_safe_retry_watched(const std::filesystem::path& program, const Configure& configure,
                                                const std::filesystem::path& folder, const CancelHook& cancel,
                                                const WhisperWatch& watch);

// The percentage of a "whisper_print_progress_callback: progress = N%" line.
std::optional<uint32_t> whisper_progress(std::string_view line);

std::string whisper_failure(std::string_view text);
std::string whisper_log_excerpt(std::string_view text);
std::string whisper_stderr_body(std::string_view text);
std::vector<std::string> whisper_error_lines(std::string_view text);

}  // namespace tovra::analysis
