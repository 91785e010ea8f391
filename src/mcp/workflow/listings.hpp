// A run's operations as a whole: the full listing, the newest few for an agent
// that polled a run id, and the wait that keeps a run's exports in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

// Every operation record of the run in recorded order (one may be left out),
// each with `_seq` and `_clipId` added.
Result<std::vector<json::Value>> run_operations(db::ControlDb& control, const std::string& run_id,
                                                const std::optional<std::string>& leave_out);

// The run's five newest operations, polled and shortened, newest first, with a note.
Result<json::Value> latest_operations(const Host& host, const std::string& run_id);

// Returns when no export recorded earlier in the run is live, or this one is cancelled.
void wait_for_earlier_exports(const Host& host, const std::string& run_id, const std::string& operation_id);

}  // namespace tovra::mcp::workflow
