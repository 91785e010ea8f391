// The chat's Stop: every AI thing the chat set going stops, the runs its agent
// opened and every AI job of its project.
#pragma once

#include <optional>
#include <string>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

// Submits a cancel_run (queue jobs kept) for each open run of the chat and
// cancels the project's queued and running AI jobs.
Result<void> stop_chat_ai(const Host& host, const std::string& chat_id, const std::optional<std::string>& project_id);

}  // namespace tovra::mcp::workflow
