// The block a user's cancel of a render in the in-app chat puts on the
// project: the application's own agents may not queue its render again until
// the user acts in that chat.
#pragma once

#include <string>

#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::mcp::user_cancel {

// Passes when the project has no block. Until the in-app chat lands there is
// no user message to lift a block with, so a block that stands refuses.
Result<void> render_gate(db::Connection& control, const std::string& project_id);

}  // namespace tovra::mcp::user_cancel
