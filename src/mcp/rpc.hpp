// The JSON-RPC layer of the MCP endpoint: one message or a batch, the
// reserved-identity check and the pairing gate per message, the four methods
// (ping, initialize, tools/list, tools/call) and the assembly of the replies.
// Runs off the I/O threads; tools/call goes through the tool-call seam.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent_chat/session.hpp"
#include "db/sqlite.hpp"
#include "error.hpp"
#include "json/value.hpp"
#include "mcp/state.hpp"
#include "mcp/tool_call.hpp"

namespace tovra::mcp {

inline constexpr std::string_view kPairingUnavailable =
    "TOVRA_PAIRING_UNAVAILABLE: ยังตรวจการเชื่อมต่อไม่ได้ชั่วคราว คำสั่งนี้ยังไม่ได้ทำ กรุณาลองใหม่";

// What the endpoint sends for an authorised body: 200 with JSON, or 202 empty.
struct RpcAnswer {
  int status = 200;
  std::string body;
};

// Who sent the body, as the endpoint learnt it.
struct Caller {
  // "tovra" for a session caller, else the "x-tovra-agent" header, if any.
  std::optional<std::string> agent;
  std::optional<agent_chat::session::AgentSession> session;
  // A caller without a session whose query holds "client=native_job".
  bool native = false;
};

// What runs a "tools/call": the tool-call seam (`call_tool_mapped`) unless a
// server was given another (the endpoint's own tests and benchmarks use fakes).
using ToolCaller = std::function<ToolOutcome(const McpState&, const json::Value& params,
                                             const std::optional<agent_chat::session::AgentSession>&)>;

// The reply (or 202) for a parsed, authorised body.
RpcAnswer dispatch_request(const McpState& state, const json::Value& body, const Caller& caller,
                           const ToolCaller* tools = nullptr);

// One message after the gates: its reply, or nothing for a notification.
std::optional<json::Value> dispatch_one(const McpState& state, const json::Value& message,
                                        const std::optional<agent_chat::session::AgentSession>& session, bool native,
                                        const ToolCaller* tools = nullptr);

// The number of paired rows of `desktop_connections` for the agent.
Result<int64_t> pairing_gate(std::string_view agent, db::Connection& control);

// The text an unpaired "claude" or "codex" gets for a gated tool call.
std::string not_connected_text(std::string_view agent);

// Removes every key starting with "_" from "/params/arguments" of the message
// or of every element of a batch (to any depth).
void strip_private(json::Value& value);

// The object `ping` answers with.
json::Value ping_result();

}  // namespace tovra::mcp
