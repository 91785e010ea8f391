// Card-text redrafts that run in the background after a subtitle push: a
// process-wide map from a clip's folder to its redraft state. Calls that read
// the drafted files (exports, renders, motion checks) wait a while for a
// pending redraft of their clip to settle.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tovra::mcp::draft_fill {

struct Clip {
  std::optional<std::string> project;
  std::optional<std::string> clip;
  bool pending = false;
};

// The map, its lock and the condition variable that every settled redraft
// signals.
struct PendingMap {
  std::mutex mu;
  std::condition_variable settled;
  std::map<std::string, Clip> clips;  // by the clip's folder path
};

PendingMap& pending_map();

// True when a pending redraft matches: its project equals the given one, or
// either side has none; likewise for the clip. The caller holds the map's lock.
bool wait_settled(const std::optional<std::string>& project, const std::optional<std::string>& clip,
                  const std::map<std::string, Clip>& clips);

// Marks a clip's redraft pending while it lives; ending clears the flag and
// wakes every waiter.
class Pending {
 public:
  Pending(PendingMap& map, std::string folder, std::optional<std::string> project, std::optional<std::string> clip);
  ~Pending();
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

 private:
  PendingMap& map_;
  std::string folder_;
};

// The outcome of waiting for a matching redraft.
struct Waited {
  bool waited = false;        // a matching redraft was pending at the start
  bool still_pending = false;  // and had not settled when the limit ran out
  std::chrono::milliseconds took{0};
};

// Waits up to `limit` while a redraft matching the call stays pending.
Waited wait_for_redraft(PendingMap& map, const std::optional<std::string>& project,
                        const std::optional<std::string>& clip, std::chrono::milliseconds limit);

}  // namespace tovra::mcp::draft_fill
