// Who may talk to a loopback endpoint: the Host and Origin rules and the
// bearer-token check shared by the MCP endpoint and the desktop shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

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
