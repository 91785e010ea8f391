// The connection test and the project reads every agent starts with:
// `handshake` (which also completes a desktop agent's pairing),
// `list_projects` and `get_project`.
#pragma once

#include <functional>
#include <string_view>

#include "db/control_db.hpp"
#include "error.hpp"
#include "json/value.hpp"

namespace tovra::mcp::project_tools {

inline constexpr const char* kProtocolVersion = "2025-06-18";

// {"project_count", "protocol_version", "server_version"}.
Result<json::Value> handshake(db::ControlDb& control, std::string_view server_version, const json::Value& args);
// {"projects", "total"} and "more" when some were left out.
Result<json::Value> list_projects(db::ControlDb& control, const json::Value& args);

// Opens a project's database by its id.
using ProjectOpener = std::function<Result<db::Connection>(std::string_view project_id)>;
// {"clips", "project"}; each clip with its effective `aspect` and `audio_source`.
Result<json::Value> get_project(const ProjectOpener& open, const json::Value& args);

// Lower-cases the whole of Unicode, as the project query does.
std::string lower(std::string_view text);

// The three definitions.
json::Value handshake_definition();
json::Value list_projects_definition();
json::Value get_project_definition();

}  // namespace tovra::mcp::project_tools
