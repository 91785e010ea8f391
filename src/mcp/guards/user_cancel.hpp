// The user's cancel of a render, as tool replies show it: an operation whose
// render the user stopped reads as cancelled by the user, not as a failure.
#pragma once

#include <optional>
#include <string>

#include "db/sqlite.hpp"
#include "json/value.hpp"

namespace tovra::mcp::user_cancel {

inline constexpr const char* kCancelledError =
    "RENDER_CANCELLED_BY_USER: the user pressed Cancel Render in Tovra and stopped this render on purpose. This is "
    "not an error to fix.";
inline constexpr const char* kCancelledNext =
    "Tell the user plainly that the render was cancelled at their request. Do not call enqueue_render, an export or "
    "retry_operation to render it again on your own; wait for the user's next instruction in chat (ask_user or "
    "end_turn).";

// Rewrites an operation view in place when the user cancelled its render.
void annotate(json::Value& view);

}  // namespace tovra::mcp::user_cancel
