// Views of workflow state for the interface and for tool replies: the snapshot
// the window shows, the short form of an operation, the clips a project has,
// and generator notes shown once per run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

// {runs: the 20 newest runs with workIdle, activity: the 100 newest entries
// oldest first, controls: every project control record}.
Result<json::Value> snapshot(const Locked& lock);

// The short form of an operation record for tool replies.
json::Value compact_operation(const json::Value& record);

// The clips of a project, and whether the project could be opened at all.
struct Present {
  std::vector<std::string> clips;
  bool opened = false;
  static Result<Present> of(db::Connection& project, const std::string& project_id);
};

// Generator note lines, each shown whole only by the operation that first gave it
// in the run (for the clip); later operations get a back-reference.
std::vector<std::string> gen_notes_once(const std::optional<std::string>& run_id, const std::string& clip_id,
                                        const std::optional<std::string>& operation_id,
                                        const std::vector<std::string>& lines);

}  // namespace tovra::mcp::workflow
