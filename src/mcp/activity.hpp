// When each agent last used the MCP endpoint, kept per agent name in memory and
// in "mcp-activity.json" in the application data folder, so the settings can
// show each paired agent's last use. Only "claude", "codex" and "tovra" are
// recorded, at most once per agent every 5 s.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::mcp {

inline constexpr std::string_view kActivityFile = "mcp-activity.json";

// Agent name to the time of its last recorded request (ms since the epoch);
// empty when the file is missing, unreadable, not JSON or not an object of integers.
std::map<std::string, int64_t> read_activity(const std::filesystem::path& folder);

// One activity record: the folder and the in-memory copy, loaded from the file
// on first use and from then on the only source of what is written.
class ActivityLog {
 public:
  explicit ActivityLog(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // Records a request of `agent` at `now_ms`; never fails. The file is replaced
  // whole (temporary file, rename), so a reader sees the old or the new map.
  void note(std::string_view agent, int64_t now_ms);

 private:
  std::filesystem::path folder_;
  std::mutex mutex_;
  std::optional<std::map<std::string, int64_t>> last_;
};

// Sets the process's activity folder; only the first call counts. Processes
// that never set it (the stdio bridge) record nothing.
void set_activity_dir(const std::filesystem::path& folder);

// Records a request of `agent` now in the process's activity folder.
void note_activity(std::string_view agent);

}  // namespace tovra::mcp
