// A workflow run as JSON (its stored record, with `projectId` and `chatId`).
#pragma once

#include <string_view>

#include "db/sqlite.hpp"
#include "error.hpp"
#include "json/value.hpp"

namespace tovra::mcp::workflow {

// The run's record; not found when there is no such run, or no run was ever
// stored (the table is made on first use).
Result<json::Value> run(db::Connection& control, std::string_view run_id);

}  // namespace tovra::mcp::workflow
