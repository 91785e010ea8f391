// The chat events that a change of a project's owner causes (each sent to the
// user interface as "agent-chat://event"). Chats do not follow project
// ownership yet, so a change causes none.
#pragma once

#include <vector>

#include "db/sqlite.hpp"
#include "error.hpp"
#include "json/value.hpp"

namespace tovra::agent_chat::store {

// The caller holds the control-database lock.
Result<std::vector<json::Value>> ownership(db::Connection& control);

}  // namespace tovra::agent_chat::store
