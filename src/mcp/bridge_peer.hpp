// Who owns the socket at the other end of a loopback connection. The bridge's
// first request carries the MCP token; with the application closed, another
// local user could listen on the stored port and collect it, so nothing is sent
// until the kernel's socket tables show that this user accepted the connection.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovra::mcp::bridge {

// One end of a TCP connection; IPv4 addresses are kept IPv4-mapped.
struct SocketEnd {
  std::array<uint8_t, 16> address{};
  uint16_t port = 0;
};

// From a numeric IPv4 or IPv6 address and a port; nothing when it does not parse.
std::optional<SocketEnd> socket_end(std::string_view ip, int port);

// The owner uid of the socket at `peer` connected to `self`, read from tables
// in the format of /proc/net/tcp and /proc/net/tcp6: the accepted socket when
// its row is there, else the socket listening on the peer's address or on the
// wildcard at the peer's port; nothing when neither is found.
std::optional<uid_t> peer_owner(std::string_view tcp, std::string_view tcp6, const SocketEnd& peer,
                                const SocketEnd& self);
// The same for a live connection: the kernel's socket lookup (sock_diag), or the
// text tables when that lookup is not available.
std::optional<uid_t> peer_owner(const SocketEnd& peer, const SocketEnd& self);

}  // namespace tovra::mcp::bridge
