// The one loopback HTTP server under both endpoints (the shell's page/IPC
// endpoint and the MCP endpoint): the accept loop, one session per connection
// (head with header limits, body with its limit, writes, keep-alive, linger
// close) and the guards that keep a flood of idle connections from taking the
// process's descriptors. Each endpoint keeps its own routes and checks in its
// head handler.
//
// Only the endpoints' .cpp files include this header: it brings in Beast.
//
// Connections: at most `max_connections` are open at once. A connection that
// has not completed its request head (fresh, or idle between keep-alive
// requests) is "waiting"; waiting connections are closed after a short time,
// and when the cap is reached, or accept runs out of descriptors, the oldest
// waiting one is closed to make room. A request in progress or an upgraded
// (WebSocket) connection is never closed to make room. When nothing can be
// closed, accepting pauses briefly instead of retrying at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "log.hpp"
#include "net/bind.hpp"

namespace tovra::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

struct Limits {
  // 0: derived from the descriptor limit (a quarter of it, 16..1024).
  size_t max_connections = 0;
  size_t header_bytes = 16 * 1024;
  uint64_t body_bytes = 16u << 20;
  // A new connection must complete its request head within this time.
  std::chrono::milliseconds head_timeout{5000};
  // A kept-alive connection may wait this long for its next request head.
  std::chrono::milliseconds keep_alive_idle{30000};
  // Reading a body, once its head was accepted.
  std::chrono::milliseconds body_timeout{120000};
  // The pause before accepting again when descriptors ran out and no
  // connection could be closed to make room.
  std::chrono::milliseconds accept_backoff{100};
};

// Raises the soft limit on open descriptors to the hard limit, once per
// process, so a crowd of connections meets the connection cap before the
// descriptor limit.
void raise_descriptor_limit();
// The cap `Limits::max_connections = 0` stands for under the current limit.
size_t default_max_connections();

// The header's value, when present.
std::optional<std::string_view> header(const Request& req, http::field field);

// Counts an open connection for as long as it lives.
class Slot;

// Posts work to the server's I/O thread from any thread; after the server
// stopped, the work is dropped instead.
class Mailbox {
 public:
  explicit Mailbox(asio::io_context::executor_type executor) : executor_(executor) {}
  void post(std::function<void()> work);
  void close();

 private:
  std::mutex mutex_;
  bool open_ = true;
  asio::io_context::executor_type executor_;
};

class Server;

class Session final : public std::enable_shared_from_this<Session> {
 public:
  // What happens after a response is written.
  enum class After {
    Continue,  // read the next request when the response keeps the connection alive, else close
    Close,     // close at once
    Linger,    // read and drop what the client still sends, briefly, then close (refusals)
  };

  Session(tcp::socket socket, Server& server, std::shared_ptr<Slot> slot);
  ~Session();

  // The request: its head, and its body once `read_body` completed.
  const Request& request() const { return parser_->get(); }
  Request& request() { return parser_->get(); }

  // Reads the body (answering "Expect: 100-continue" first); `done` gets the
  // read's error, `http::error::body_limit` when the body is too large.
  void read_body(std::function<void(beast::error_code)> done);

  // Keeps the session open while an answer is prepared elsewhere; `send` ends the wait.
  void await_answer();

  void send(Response res, After after);
  template <class Body>
  void send(std::shared_ptr<http::response<Body>> res, After after);

  // Leaves HTTP for another protocol (WebSocket): the socket and the slot
  // that counts it go to the caller.
  struct Upgrade {
    tcp::socket socket;
    std::shared_ptr<Slot> slot;
    Request request;
  };
  Upgrade upgrade();

  // Closes the connection now.
  void close();

  // Starts reading the next request head; the server calls this first.
  void read_head(std::chrono::milliseconds timeout);

 private:
  friend class Server;
  void after_write(bool keep_alive, After after, beast::error_code ec);
  void on_head();
  void linger_close();
  void stop_waiting();

  beast::tcp_stream stream_;
  Server& server_;
  std::shared_ptr<Slot> slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  asio::steady_timer hold_;
  // Place in the server's list of connections waiting for a head.
  std::optional<std::list<Session*>::iterator> waiting_;
};

// A complete request head arrived on `session`; the endpoint answers it
// (`send`), reads the body first (`read_body`), or takes the connection
// (`upgrade`). A head handler that does none of these closes the connection.
using HeadHandler = std::function<void(const std::shared_ptr<Session>&)>;

class Server {
 public:
  // Binds 127.0.0.1:`port_hint` (any free port when that one is in use).
  static std::expected<std::unique_ptr<Server>, BindError> bind(uint16_t port_hint, Limits limits,
                                                                log::Target log_target);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16_t port() const { return port_; }
  const Limits& limits() const { return limits_; }
  asio::io_context& io() { return io_; }
  const std::shared_ptr<Mailbox>& mailbox() const { return mailbox_; }

  // Starts accepting and the I/O thread.
  void serve(HeadHandler on_head);
  // Stops accepting and the I/O thread; work posted later is dropped. The
  // connections close when the server is destroyed.
  void stop();

  // Connections open now, upgraded ones included.
  size_t open_connections() const;

 private:
  friend class Session;
  Server(tcp::acceptor acceptor, Limits limits, log::Target log_target);
  void accept();
  void on_accept_error(const beast::error_code& ec);
  bool evict_oldest_waiting();

  // Declared before `io_`: the sessions that `io_` destroys last still
  // unlist themselves.
  std::list<Session*> waiting_;  // oldest first
  std::shared_ptr<std::atomic<size_t>> open_ = std::make_shared<std::atomic<size_t>>(0);
  asio::io_context io_;
  std::optional<tcp::acceptor> acceptor_;
  asio::steady_timer backoff_{io_};
  Limits limits_;
  log::Target log_target_;
  uint16_t port_ = 0;
  HeadHandler on_head_;
  std::shared_ptr<Mailbox> mailbox_;
  std::thread thread_;
  bool stopped_ = false;
  bool warned_descriptors_ = false;
};

template <class Body>
void Session::send(std::shared_ptr<http::response<Body>> res, After after) {
  hold_.cancel();
  if (after != After::Continue) res->keep_alive(false);
  http::async_write(stream_, *res, [self = shared_from_this(), res, after](beast::error_code ec, size_t) {
    self->after_write(res->keep_alive(), after, ec);
  });
}

}  // namespace tovra::net
