#include "mcp/timeline_edit/timeline_edit.hpp"

namespace tovra::mcp::timeline_edit {

std::vector<std::string> take_user_edits(const McpState&, const std::string&, const std::string&) { return {}; }

}  // namespace tovra::mcp::timeline_edit
