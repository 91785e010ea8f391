// Stand-ins for the shared tool routines the endpoint side provides (tool
// results, revision checks, project connections, reply text); replaced by
// those when both sides meet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "error.hpp"
#include "json/value.hpp"
#include "mcp/state.hpp"
#include "video_runtime/runtime.hpp"

namespace tovra::project_control {
struct PrepareHost;
}

namespace tovra::mcp {

// The running application's prepare handshake, when there is one.
const project_control::PrepareHost* prepare_host(const McpState& state);
// The video runtime's folders of the running application (empty without one).
video_runtime::Folders runtime_folders(const McpState& state);

json::Value success_result(std::string_view tool, json::Value value);
json::Value error_result(std::string_view text);
std::optional<int64_t> current_revision(db::Connection& project, std::string_view project_id);
AppError missing_revision_for(const McpState& state, const std::optional<std::string>& project_id,
                              std::string_view suffix);
Result<db::Connection> project_conn(const McpState& state, std::string_view project_id);
std::string missing_arg(std::string_view name);
bool writes_content(std::string_view tool);

namespace reply_order {
std::string text_for(std::string_view tool, const json::Value& value);
}

}  // namespace tovra::mcp
