// Which ffmpeg and ffprobe the application uses: candidates in a fixed order,
// each proven by a short capability probe, the answer kept for the process.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error.hpp"
#include "process/command.hpp"

namespace tovra::liveness {
class Clock;
}

namespace tovra::binaries {

namespace fs = std::filesystem;

enum class Tool { Ffmpeg, Ffprobe };

inline constexpr const char* kTargetTriple = "x86_64-unknown-linux-gnu";
inline constexpr const char* kExeSuffix = "";

extern const char* const kFfmpegMissing;
extern const char* const kFfprobeMissing;

// A candidate that hangs must not hold start-up: probes give up after this.
inline constexpr int kProbeLimitSeconds = 30;

const char* program_name(Tool tool);
const char* override_variable(Tool tool);

// The two file names searched in each folder: "<name>-<triple><suffix>", "<name><suffix>".
std::vector<std::string> names_for(Tool tool);

// Candidates in search order: the override variable, beside the executable,
// <folder>/bin, then the bare program name for the search path.
std::vector<fs::path> candidates(Tool tool, const std::optional<fs::path>& folder);
// The same list from explicit inputs (what `candidates` reads from the system).
std::vector<fs::path> candidates_from(Tool tool, const std::optional<std::string>& override_value,
                                      const std::optional<fs::path>& exe_folder, const std::optional<fs::path>& folder);

bool is_capable(Tool tool, const fs::path& candidate);
// The probe with an explicit overall limit.
// `clock`: the time limit's clock (none: the steady clock); tests pass their own.
bool is_capable_within(Tool tool, const fs::path& candidate, std::chrono::nanoseconds limit,
                       liveness::Clock* clock = nullptr);
// First candidate that exists (when it has a folder part) and passes the probe.
std::optional<fs::path> find_among(Tool tool, const std::vector<fs::path>& list);
std::optional<fs::path> find(Tool tool, const std::optional<fs::path>& folder);

// Stores the data folder once, resolves both programs and logs the outcome.
void init(const fs::path& app_data_dir);
std::optional<fs::path> app_data_dir();

// The cached answer of `find` with the stored data folder, computed once.
std::optional<fs::path> resolve(Tool tool);
// The resolved path, or the bare program name so the search path decides.
fs::path path(Tool tool);
Result<fs::path> require(Tool tool);
Result<void> require_both();

struct ToolsStatus {
  std::optional<std::string> ffmpeg_path;
  std::optional<std::string> ffprobe_path;
  bool ready = false;
  std::string message;
  nlohmann::ordered_json to_json() const;
};

ToolsStatus status_of(const std::optional<fs::path>& ffmpeg, const std::optional<fs::path>& ffprobe);
ToolsStatus status();

// A child command for a tool path, with nothing else set.
process::Command cmd(const fs::path& tool_path);

}  // namespace tovra::binaries
