#include "net/bind.hpp"

#include <fcntl.h>

#include <boost/asio/error.hpp>

namespace tovra::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::expected<tcp::acceptor, BindError> bind_loopback(asio::io_context& io, uint16_t port) {
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) {
    // Children and a re-executed program must not inherit the listener.
    ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
    // Lets a restarted app take its port back while old connections linger in TIME_WAIT;
    // on Linux this does not allow two live listeners on one port.
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  }
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(BindError{ec == asio::error::address_in_use, ec.message()});
  return acceptor;
}

std::expected<tcp::acceptor, BindError> bind_loopback_or_any(asio::io_context& io, uint16_t port_hint) {
  auto first = bind_loopback(io, port_hint);
  if (first || !first.error().address_in_use || port_hint == 0) return first;
  return bind_loopback(io, 0);
}

}  // namespace tovra::net
