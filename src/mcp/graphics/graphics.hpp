// What the tool-call road asks of the storyboard-graphics design jobs: their
// ids (for shortened-id expansion) and the design helper's scope on its
// arguments. No design job exists yet, so there are no ids and no scope.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent_chat/session.hpp"
#include "json/value.hpp"

namespace tovra::mcp::graphics {

using Session = std::optional<agent_chat::session::AgentSession>;

// The ids of every storyboard-graphics design job.
std::vector<std::string> design_ids();

// May rewrite a design helper's arguments to its design scope; runs first for
// every call.
void scope_args(const Session& session, const std::string& tool, json::Value& args);

}  // namespace tovra::mcp::graphics
