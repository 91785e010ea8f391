// Binding a TCP listener on 127.0.0.1, telling "address in use" apart from the
// other bind failures so a caller can fall back to a port the system picks.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace tovra::net {

struct BindError {
  bool address_in_use = false;
  std::string message;
};

// Binds 127.0.0.1:`port` (0: any free port) and listens.
std::expected<boost::asio::ip::tcp::acceptor, BindError> bind_loopback(boost::asio::io_context& io, uint16_t port);

// Binds `port_hint`; when that port is in use, any free port. Other failures,
// or a failure of the second bind, are returned.
std::expected<boost::asio::ip::tcp::acceptor, BindError> bind_loopback_or_any(boost::asio::io_context& io,
                                                                              uint16_t port_hint);

}  // namespace tovra::net
