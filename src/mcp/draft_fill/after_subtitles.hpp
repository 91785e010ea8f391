// After a subtitle push, the background redraft of the clip's card texts
// (beats.json and index.html). Cards are not drafted yet, so none is started.
#pragma once

#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::draft_fill {

// `help` and `like_chat` choose how the drafting is done.
void after_subtitles(const McpState& state, const json::Value& args, bool help, bool like_chat);

}  // namespace tovra::mcp::draft_fill
