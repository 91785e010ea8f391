// A project's revision counter against the `expected_revision` an agent sends,
// and the "project://changed" announcement after a saved change. Tools across
// the system share these texts, so their wording is fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "error.hpp"
#include "json/value.hpp"
#include "mcp/state.hpp"

namespace tovra::mcp {

// `expected_revision` of the arguments when it is a JSON integer within i64;
// 3.0, "5" and 2^63 count as absent.
std::optional<int64_t> expected_revision(const json::Value& args);

// The project's revision, or none when it cannot be read.
std::optional<int64_t> current_revision(db::Connection& project, std::string_view project_id);

// Passes without an expected revision or when it equals the current one;
// otherwise the ahead or stale conflict, "project <id>" not found, or the
// database error.
Result<void> check_revision(db::Connection& project, std::string_view project_id, const json::Value& args);

// The ahead conflict when `expected` is above `current`.
Result<void> revision_ahead(int64_t expected, int64_t current);

// The expected revision (checked), or the "expected_revision is required"
// error, `suffix` placed right after "required".
Result<int64_t> require_revision(db::Connection& project, std::string_view project_id, const json::Value& args,
                                 std::string_view suffix);

// One of the two "required" errors, with the current revision when the
// project can be opened and read.
AppError missing_revision_for(const McpState& state, const std::optional<std::string>& project_id,
                              std::string_view suffix);

// Emits "project://changed" with the project's current revision (0 when it
// cannot be read). Call it after the change was saved, with the same connection.
void announce(const McpState& state, std::string_view project_id, db::Connection& project);

}  // namespace tovra::mcp
