// Who may talk to a loopback endpoint. The desktop shell keeps the stricter
// rules of `mcp::auth` (its own port, no "null" origin); the MCP endpoint
// authorises with `mcp::authorized`: loopback Host, a loopback or "null"
// Origin when one is sent, and "Bearer " with the stored MCP token or a live
// agent-session token.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent_chat/session.hpp"
#include "mcp/state.hpp"

namespace tovra::mcp::auth {

// A Host header naming the loopback host ("127.0.0.1", "localhost" or "[::1]")
// at `port`. A Host without a port only passes when `port` is 80. Anything else
// (another name, another port, a missing header) is refused, which is what stops
// DNS-rebinding pages from reaching the endpoint.
bool is_loopback_host(std::string_view host, uint16_t port);

// An Origin header of an "http" page on the loopback host at `port`.
// The opaque origin "null" and every other site are refused.
bool is_loopback_origin(std::string_view origin, uint16_t port);

// Compares two secrets in time independent of where they differ and of their
// lengths. An empty expected secret never matches, so an endpoint whose token
// was never set authorises nobody.
bool secrets_equal(std::string_view given, std::string_view expected);

// The token of an "Authorization: Bearer <token>" header, when it has that shape.
std::optional<std::string_view> bearer_token(std::string_view authorization);

}  // namespace tovra::mcp::auth

namespace tovra::mcp {

// A request's headers as received. A value counts only when it is readable:
// visible ASCII, spaces and tabs; any other value counts as absent.
class Headers {
 public:
  void add(std::string name, std::string value) { list_.emplace_back(std::move(name), std::move(value)); }
  // The first readable value of the header, the name matched case-insensitively.
  std::optional<std::string_view> get(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> list_;
};

// Who is calling, or why not.
struct Auth {
  enum class Kind {
    Token,    // the MCP token: an outside client or a native job
    Session,  // an agent-session token; `session` holds a copy of it
    Denied,   // 401
    Busy,     // the control database could not be consulted in time: 503
  };
  Kind kind = Kind::Denied;
  std::optional<agent_chat::session::AgentSession> session;
};

// Whether a Host or Origin value names the loopback host: after trimming and
// dropping leading "http://" then "https://", the host part is exactly
// "localhost", "127.0.0.1" or "::1" (in brackets); the port is not checked.
bool is_loopback_host(std::string_view value);

// Host, Origin, then the bearer token against the stored MCP token (read on
// every check) or the session registry. With `wait`, the control-database lock
// is waited for only that long (a single ping) and Busy answers when it passed.
Auth authorized(const McpState& state, const Headers& headers, std::optional<std::chrono::milliseconds> wait);

}  // namespace tovra::mcp
