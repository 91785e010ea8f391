// Closing a loopback HTTP connection. After a refusal the client may still be
// sending its body; closing with unread data would reset the connection and
// lose the refusal, so the rest is read and thrown away, briefly and up to a
// limit, before the socket closes.
#pragma once

#include <array>
#include <chrono>
#include <memory>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core.hpp>

namespace tovra::net {

inline void close_now(boost::beast::tcp_stream& stream) {
  boost::beast::error_code ignored;
  stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  stream.close();
}

namespace detail {
inline void drain(boost::beast::tcp_stream& stream, std::shared_ptr<void> owner,
                  std::shared_ptr<std::array<char, 8192>> discard, size_t total) {
  auto* buffer = discard.get();
  stream.async_read_some(boost::asio::buffer(*buffer), [&stream, owner = std::move(owner), discard = std::move(discard),
                                                        total](boost::beast::error_code ec, size_t n) mutable {
    if (ec || total + n > (1u << 20)) return stream.close();
    drain(stream, std::move(owner), std::move(discard), total + n);
  });
}
}  // namespace detail

// `owner` keeps the stream's session alive until the drain ends.
inline void linger_close(boost::beast::tcp_stream& stream, std::shared_ptr<void> owner) {
  boost::beast::error_code ignored;
  stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  stream.expires_after(std::chrono::seconds(2));
  detail::drain(stream, std::move(owner), std::make_shared<std::array<char, 8192>>(), 0);
}

}  // namespace tovra::net
