#include "net/http.hpp"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>

#include <boost/asio/post.hpp>

#include "log.hpp"
#include "net/linger.hpp"

namespace tovra::net {

class Slot {
 public:
  explicit Slot(std::shared_ptr<std::atomic<size_t>> count) : count_(std::move(count)) { ++*count_; }
  ~Slot() { --*count_; }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

 private:
  std::shared_ptr<std::atomic<size_t>> count_;
};

void raise_descriptor_limit() {
  static std::once_flag once;
  std::call_once(once, [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
  });
}

size_t default_max_connections() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return std::clamp<size_t>(static_cast<size_t>(limit.rlim_cur) / 4, 16, 1024);
}

std::optional<std::string_view> header(const Request& req, http::field field) {
  auto it = req.find(field);
  if (it == req.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

void Mailbox::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (open_) asio::post(executor_, std::move(work));
}

void Mailbox::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

// ---- Session ----

Session::Session(tcp::socket socket, Server& server, std::shared_ptr<Slot> slot)
    : stream_(std::move(socket)), server_(server), slot_(std::move(slot)), hold_(stream_.get_executor()) {}

Session::~Session() { stop_waiting(); }

void Session::stop_waiting() {
  if (!waiting_) return;
  server_.waiting_.erase(*waiting_);
  waiting_.reset();
}

void Session::read_head(std::chrono::milliseconds timeout) {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(server_.limits_.header_bytes));
  parser_->body_limit(server_.limits_.body_bytes);
  waiting_ = server_.waiting_.insert(server_.waiting_.end(), this);
  stream_.expires_after(timeout);
  http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
    self->stop_waiting();
    if (ec) return self->close();
    self->on_head();
  });
}

void Session::on_head() {
  stream_.expires_never();
  auto self = shared_from_this();
  try {
    server_.on_head_(self);
  } catch (const std::exception& e) {
    log::error(server_.log_target_, std::string("request failed: ") + e.what());
    close();
  }
}

void Session::read_body(std::function<void(beast::error_code)> done) {
  auto read = [self = shared_from_this(), done = std::move(done)]() mutable {
    self->stream_.expires_after(self->server_.limits_.body_timeout);
    http::async_read(self->stream_, self->buffer_, *self->parser_,
                     [self, done = std::move(done)](beast::error_code ec, size_t) {
                       self->stream_.expires_never();
                       done(ec);
                     });
  };
  auto expect = header(request(), http::field::expect);
  if (!expect || !beast::iequals(beast::string_view(expect->data(), expect->size()), "100-continue")) return read();
  auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, request().version());
  http::async_write(stream_, *cont, [self = shared_from_this(), cont, read = std::move(read)](beast::error_code ec,
                                                                                             size_t) mutable {
    if (ec) return self->close();
    read();
  });
}

void Session::await_answer() {
  // The pending wait keeps the session alive; when the server stops first,
  // the session goes with it and the answer is dropped.
  hold_.expires_at(asio::steady_timer::time_point::max());
  hold_.async_wait([self = shared_from_this()](beast::error_code) {});
}

void Session::send(Response res, After after) { send(std::make_shared<Response>(std::move(res)), after); }

void Session::after_write(bool keep_alive, After after, beast::error_code ec) {
  if (ec || after == After::Close) return close();
  if (after == After::Linger) return linger_close();
  if (!keep_alive) return close();
  read_head(server_.limits_.keep_alive_idle);
}

Session::Upgrade Session::upgrade() {
  stream_.expires_never();
  return Upgrade{stream_.release_socket(), std::move(slot_), parser_->release()};
}

void Session::close() { close_now(stream_); }

void Session::linger_close() { net::linger_close(stream_, shared_from_this()); }

// ---- Server ----

Server::Server(tcp::acceptor acceptor, Limits limits, log::Target log_target)
    : limits_(limits), log_target_(log_target) {
  // The acceptor was opened on a scratch context; move its descriptor to ours.
  acceptor_.emplace(io_);
  beast::error_code ec;
  auto protocol = acceptor.local_endpoint(ec).protocol();
  acceptor_->assign(protocol, acceptor.release(), ec);
  port_ = acceptor_->local_endpoint(ec).port();
  mailbox_ = std::make_shared<Mailbox>(io_.get_executor());
  if (limits_.max_connections == 0) limits_.max_connections = default_max_connections();
}

std::expected<std::unique_ptr<Server>, BindError> Server::bind(uint16_t port_hint, Limits limits,
                                                               log::Target log_target) {
  raise_descriptor_limit();
  asio::io_context scratch;
  auto bound = bind_loopback_or_any(scratch, port_hint);
  if (!bound) return std::unexpected(bound.error());
  return std::unique_ptr<Server>(new Server(std::move(*bound), limits, log_target));
}

Server::~Server() {
  stop();
  // Sessions still queued in the context unlist themselves as it goes.
  acceptor_.reset();
}

void Server::serve(HeadHandler on_head) {
  on_head_ = std::move(on_head);
  accept();
  thread_ = std::thread([this] {
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        log::error(log_target_, std::string("server error: ") + e.what());
      } catch (...) {
        log::error(log_target_, "server error");
      }
    }
  });
}

void Server::stop() {
  if (stopped_) return;
  stopped_ = true;
  mailbox_->close();
  io_.stop();
  if (thread_.joinable()) thread_.join();
  beast::error_code ignored;
  if (acceptor_) acceptor_->close(ignored);
}

size_t Server::open_connections() const { return *open_; }

bool Server::evict_oldest_waiting() {
  if (waiting_.empty()) return false;
  Session* oldest = waiting_.front();
  oldest->stop_waiting();
  // Closing frees the descriptor now; the session ends when its read is cancelled.
  oldest->close();
  return true;
}

void Server::accept() {
  acceptor_->async_accept(io_, [this](beast::error_code ec, tcp::socket socket) {
    if (stopped_ || !acceptor_->is_open()) return;
    if (ec) return on_accept_error(ec);
    warned_descriptors_ = false;
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    if (*open_ >= limits_.max_connections && !evict_oldest_waiting()) {
      // Every open connection is busy: this one is turned away.
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      auto session = std::make_shared<Session>(std::move(socket), *this, std::make_shared<Slot>(open_));
      session->read_head(limits_.head_timeout);
    }
    accept();
  });
}

void Server::on_accept_error(const beast::error_code& ec) {
  namespace errc = boost::system::errc;
  const bool out_of_descriptors = ec == errc::too_many_files_open || ec == errc::too_many_files_open_in_system ||
                                  ec == errc::no_buffer_space || ec == errc::not_enough_memory;
  // Closing an idle connection frees a descriptor for the one waiting.
  if (out_of_descriptors && evict_oldest_waiting()) return accept();
  if (!warned_descriptors_) {
    warned_descriptors_ = true;
    log::warn(log_target_, "accept failed: " + ec.message() + "; pausing before the next accept");
  }
  // A failing accept would fail again at once: wait instead of spinning.
  backoff_.expires_after(limits_.accept_backoff);
  backoff_.async_wait([this](beast::error_code wait_ec) {
    if (wait_ec || stopped_) return;
    accept();
  });
}

}  // namespace tovra::net
