#include "mcp/draft_fill/pending.hpp"

namespace tovra::mcp::draft_fill {
namespace {

bool fits(const std::optional<std::string>& a, const std::optional<std::string>& b) { return !a || !b || *a == *b; }

}  // namespace

PendingMap& pending_map() {
  static PendingMap* map = new PendingMap();
  return *map;
}

bool wait_settled(const std::optional<std::string>& project, const std::optional<std::string>& clip,
                  const std::map<std::string, Clip>& clips) {
  for (const auto& [folder, c] : clips)
    if (c.pending && fits(c.project, project) && fits(c.clip, clip)) return true;
  return false;
}

Pending::Pending(PendingMap& map, std::string folder, std::optional<std::string> project,
                 std::optional<std::string> clip)
    : map_(map), folder_(std::move(folder)) {
  std::lock_guard lock(map_.mu);
  map_.clips[folder_] = Clip{std::move(project), std::move(clip), true};
}

Pending::~Pending() {
  {
    std::lock_guard lock(map_.mu);
    auto it = map_.clips.find(folder_);
    if (it != map_.clips.end()) it->second.pending = false;
  }
  map_.settled.notify_all();
}

Waited wait_for_redraft(PendingMap& map, const std::optional<std::string>& project,
                        const std::optional<std::string>& clip, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(map.mu);
  Waited out;
  if (!wait_settled(project, clip, map.clips)) return out;
  out.waited = true;
  bool settled = map.settled.wait_for(lock, limit, [&] { return !wait_settled(project, clip, map.clips); });
  out.still_pending = !settled;
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return out;
}

}  // namespace tovra::mcp::draft_fill
