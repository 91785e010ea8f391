// The user's own timeline edits of a clip, each told to an agent once. The
// user's edits are not recorded yet, so there are none to tell.
#pragma once

#include <string>
#include <vector>

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::timeline_edit {

// The clip's edits not yet delivered, in order, marked delivered.
std::vector<std::string> take_user_edits(const McpState& state, const std::string& project_id,
                                         const std::string& clip_id);

}  // namespace tovra::mcp::timeline_edit
