// The revisions a run made itself, so that a chat's stale expected_revision can
// be taken as current when every change since was its own. Nothing is
// recorded yet: no revision is ever taken as current.
#pragma once

#include <optional>
#include <string>

#include "agent_chat/session.hpp"
#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::own_revisions {

using Session = std::optional<agent_chat::session::AgentSession>;

// May set `expected_revision` to the current revision; returns its note.
std::optional<std::string> settle(const McpState& state, const Session& session, json::Value& args);
// The run of the call, if any.
std::optional<std::string> call_run(const McpState& state, const Session& session, const json::Value& args);

struct Token {
  std::optional<std::string> run_id;
  std::optional<std::string> project_id;
  std::optional<int64_t> revision_before;
};
Token before(const McpState& state, const std::optional<std::string>& run_id);
void after(const McpState& state, const Token& token);

}  // namespace tovra::mcp::own_revisions
