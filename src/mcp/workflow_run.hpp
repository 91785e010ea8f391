// A workflow run as JSON (its record with `projectId` and `chatId`).
#pragma once

#include <string_view>

#include "db/sqlite.hpp"
#include "error.hpp"
#include "json/value.hpp"

namespace tovra::mcp::workflow {

// Workflow runs are not stored in this build yet: every run is not found.
Result<json::Value> run(db::Connection& control, std::string_view run_id);

}  // namespace tovra::mcp::workflow
