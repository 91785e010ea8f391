#include "mcp/check_frames/check_frames.hpp"

namespace tovra::mcp::check_frames {

void attach_import_picture(const McpState&, const std::string&, json::Value&) {}

}  // namespace tovra::mcp::check_frames
