// The watched child process of the analysis runner and about ten other
// subsystems: one child program run to its end on the calling thread's watch,
// its error output fed line by line, stopped when the caller cancels, when its
// active running time passes a limit or when it stalls, and every ending
// turned into the captured output or one error meant for the user and for
// agents. Time the computer slept is not counted against any limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "process/command.hpp"
#include "process/watchdog.hpp"

namespace tovra::analysis {

using Duration = liveness::Duration;
using CancelHook = std::function<bool()>;

// A gap of more than this between two polls is time the computer slept.
inline constexpr Duration kSleepGap = std::chrono::seconds(15);
// Characters of error output kept in a failure message, as a rule.
inline constexpr size_t kTailLimit = 1500;

// The watch settings of one run.
struct ProcessWatch {
  std::function<std::optional<Duration>(uint32_t pid)> cpu_time;
  std::function<void(std::string_view line)> on_line;
  Duration silent_limit = std::chrono::seconds(600);
  Duration sample_every = std::chrono::seconds(60);
  Duration idle_window = std::chrono::seconds(180);
  Duration idle_cpu = std::chrono::seconds(5);
  Duration time_limit = std::chrono::seconds(7200);
  // The clock the run is timed on; none: the boot-time clock, which keeps
  // counting while the computer sleeps. Tests inject one.
  liveness::Clock* clock = nullptr;

  // The settings nearly every caller uses.
  static ProcessWatch production();
};

// A busy limit that replaces the silence limit while the child keeps using
// the CPU, and the hook told the child's active running time.
struct BusyHook {
  std::function<void(Duration active)> on_busy;
  Duration busy_limit = std::chrono::seconds(1800);
};

// Runs `command` (program, arguments, environment and working folder are the
// caller's; standard input is the null device). `folder` is the run's work
// folder; the output streams are read on threads of their own, so nothing is
// written there. The captured text on success is the standard output, a line
// feed and the error output. `tail_slot`, when given, receives the error tail
// of a child that ended unsuccessfully.
Result<std::string> run_process(process::Command command, const std::filesystem::path& folder,
                                const CancelHook& cancel, size_t tail_limit, const ProcessWatch& watch,
                                std::string* tail_slot = nullptr, const std::optional<BusyHook>& busy = std::nullopt);

// run_process with the production settings, tail limit 1500, no tail slot
// and no busy hook.
Result<std::string> run(process::Command command, const std::filesystem::path& folder, const CancelHook& cancel);

// Whether the command is an ffmpeg decode check ("-max_error_rate"), which
// runs with level-tagged verbose logging; such a command gets "-loglevel",
// "level+verbose" and "-nostats" appended.
bool picture_diagnostics(process::Command& command);

// The error of a child that ended unsuccessfully, from its raw wait status.
AppError process_failure(int status, const std::filesystem::path& program, std::string_view tail);

// White space runs made one space, ends trimmed; over 160 characters: "…"
// and the last 160.
std::string short_detail(std::string_view text);

// The status detail ("exit code 1", "signal 9") of a process_failure message.
std::optional<std::string> failed_status(std::string_view message);

// CPU time (user plus system) the process has used so far; none for a pid
// below 1 or when the system cannot tell.
std::optional<Duration> child_cpu_time(uint32_t pid);

}  // namespace tovra::analysis
