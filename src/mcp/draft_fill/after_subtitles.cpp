#include "mcp/draft_fill/after_subtitles.hpp"

namespace tovra::mcp::draft_fill {

void after_subtitles(const McpState&, const json::Value&, bool, bool) {}

}  // namespace tovra::mcp::draft_fill
