// Running a child program to its end under the output watchdog: both output
// streams captured on reader threads of their own, cancel check, overall time
// limit and stall detection. Whatever the outcome, the child and everything
// it started in its process group are gone when the call returns.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "error.hpp"
#include "process/command.hpp"
#include "process/watchdog.hpp"

namespace tovra::liveness {

// Standard error is kept only as its last this-many bytes (every byte still
// counts as output for the stall check): a chatty child cannot fill memory.
inline constexpr size_t kStderrTailBytes = 64 * 1024;

struct WatchedOutput {
  int status = 0;            // raw wait status (exit code or signal)
  std::string stdout_bytes;  // all of standard output
  std::string stderr_tail;   // the last kStderrTailBytes of standard error
  uint64_t stderr_total = 0; // how many bytes standard error carried in all
};

using CancelCheck = std::function<bool()>;
using OnOutput = std::function<void(std::string_view)>;
using PidCpuProbe = std::function<std::optional<Duration>(int pid)>;
// Starts a reader thread; tests replace it to simulate a start failure.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

struct WatchSettings {
  Limits limits = DEFAULT_LIMITS;
  PidCpuProbe cpu_probe;           // empty: the /proc reader
  ThreadStarter start_thread;      // empty: std::thread
  Duration poll = std::chrono::milliseconds(100);
  Duration reader_grace = std::chrono::seconds(5);  // how long readers wait after the reap
  std::optional<Duration> busy_limit;              // see liveness::watch
  // How much of standard error is kept (its last bytes); every byte still
  // reaches `on_stderr_line` and counts as output.
  size_t stderr_keep = kStderrTailBytes;
  // Each complete line of standard error (line feed removed, invalid UTF-8
  // replaced), once, in order, on the calling thread while the child runs. A
  // last line without a line feed is never passed.
  std::function<void(std::string_view)> on_stderr_line;
  // A gap of more than this between two polls is time the computer slept:
  // left out of the limits, reported to `on_slept` (see liveness::watch).
  std::optional<Duration> sleep_gap;
  std::function<void(Duration gap)> on_slept;
  std::function<void(Duration active)> on_busy;
  // The clock of the time limit, the stall watch and the readers' grace;
  // none: the steady clock. Used only by the calling thread.
  Clock* clock = nullptr;
};

// What a watched run ended with, before it is turned into an answer. Callers
// with their own failure texts (the analysis runner, the proxy encoder) use it.
struct WatchedRun {
  Outcome::Kind kind = Outcome::Kind::Exited;
  std::optional<Stall> stall;
  std::optional<AppError> failure;  // exit check, wait or reader failure (Exited only)
  WatchedOutput output;             // what the readers collected, whatever the outcome
};

// Starts and watches the command; the child (and its process group when it
// was stopped) is gone on return. Fails only when nothing could be run.
Result<WatchedRun> run_watched(const process::Command& command, Duration overall_limit, const CancelCheck& cancelled,
                               const OnOutput& on_output, const WatchSettings& settings);

Result<WatchedOutput> output_watched(const process::Command& command, Duration overall_limit,
                                     const CancelCheck& cancelled, const OnOutput& on_output = {});

Result<WatchedOutput> output_watched_inner(const process::Command& command, Duration overall_limit,
                                           const CancelCheck& cancelled, const OnOutput& on_output,
                                           const WatchSettings& settings);

// Exit code of a normal exit, or nullopt.
std::optional<int> exit_code(int status);

}  // namespace tovra::liveness
