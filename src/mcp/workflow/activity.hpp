// The append-only activity log of workflow runs, the run headline it keeps up
// to date, and whether a run's work has come to rest.
#pragma once

#include <optional>
#include <string>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

struct ActivityEntry {
  std::string run_id;
  std::string operation;
  std::string stage;
  std::string status;
  std::optional<std::string> project_id;
  std::optional<std::string> clip_id;
  std::optional<std::string> error;
};

// Updates the run's headline and appends one entry. No transaction of its own.
Result<void> activity_locked(const Locked& lock, const ActivityEntry& entry);
// As `activity_locked`, taking the lock; announces the change after a success.
Result<void> activity(const Host& host, const ActivityEntry& entry);

// One page of a run's newest 30 entries, with the run and its project's controls.
Result<json::Value> run_activity(const Locked& lock, const std::string& run_id);

// Whether a running run's work has come to rest (nothing live, and its newest
// operation succeeded and is the run's latest step).
Result<bool> observer_work_idle(const Locked& lock, const json::Value& run);

}  // namespace tovra::mcp::workflow
