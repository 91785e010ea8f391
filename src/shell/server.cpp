#include "shell/server.hpp"

#include <fcntl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <thread>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "log.hpp"
#include "net/linger.hpp"
#include "mcp/server_bind.hpp"
#include "shell/media.hpp"
#include "shell/static_files.hpp"
#include "shell/work_lane.hpp"

namespace tovra::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kTarget = "tovra::shell";
// An idle or half-sent request head is dropped after this long; a call in
// progress has no limit (some commands last minutes).
constexpr auto kHeadTimeout = std::chrono::minutes(10);
// A page that stops reading events is disconnected rather than buffered without
// end; on reconnecting it resyncs.
constexpr size_t kMaxQueuedEvents = 8192;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

std::optional<std::string_view> header(const Request& req, http::field field) {
  auto it = req.find(field);
  if (it == req.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

bool valid_command_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

// Whether command answers may still be posted to the endpoint's io_context.
struct AnswerGate {
  std::mutex mutex;
  bool open = true;
};

// Sessions hold a plain pointer: the Impl owns the io_context that owns them.
struct ShellServer::Impl {
  ServerConfig config;
  std::shared_ptr<const ipc::Registry> commands;
  std::shared_ptr<AnswerGate> answers = std::make_shared<AnswerGate>();
  std::shared_ptr<EventHub> hub;
  std::unique_ptr<Access> access;
  asio::io_context io;
  std::optional<tcp::acceptor> acceptor;
  std::unique_ptr<WorkLane> sync_lane;
  std::unique_ptr<WorkLane> async_pool;
  std::thread io_thread;
  std::atomic<bool> stopped{false};

  void accept();
  Response base_response(http::status status, unsigned version, bool keep_alive) const;
  Response plain(http::status status, unsigned version, std::string_view body) const;
};

namespace {

class EventSession final : public Subscriber, public std::enable_shared_from_this<EventSession> {
 public:
  EventSession(tcp::socket socket, ShellServer::Impl* server) : ws_(std::move(socket)), server_(server) {}

  void start(Request request, std::optional<uint64_t> since) {
    websocket::stream_base::timeout timeouts{std::chrono::seconds(30), websocket::stream_base::none(), false};
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
      res.set(http::field::cache_control, "no-store");
    }));
    ws_.text(true);
    ws_.async_accept(request, [self = shared_from_this(), since](beast::error_code ec) {
      if (ec) return;
      self->server_->hub->subscribe(self, since);
      self->read();
    });
  }

  void deliver(Message message) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), message = std::move(message)] {
      if (self->closed_) return;
      if (self->queue_.size() >= kMaxQueuedEvents) {
        self->close();
        return;
      }
      self->queue_.push_back(message);
      if (self->queue_.size() == 1) self->write_next();
    });
  }

 private:
  void read() {
    // The page sends nothing the app acts on; reading only notices the close.
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      self->buffer_.clear();
      if (ec) {
        self->close();
        return;
      }
      self->read();
    });
  }

  void write_next() {
    ws_.async_write(asio::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->close();
        return;
      }
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write_next();
    });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    queue_.clear();
    server_->hub->unsubscribe(this);
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

  websocket::stream<beast::tcp_stream> ws_;
  ShellServer::Impl* server_;
  beast::flat_buffer buffer_;
  std::deque<Message> queue_;
  bool closed_ = false;
};

class HttpSession final : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, ShellServer::Impl* server) : stream_(std::move(socket)), server_(server) {}

  void read_head() {
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    parser_->body_limit(server_->config.max_body_bytes);
    stream_.expires_after(kHeadTimeout);
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->on_head();
    });
  }

 private:
  const Access& access() const { return *server_->access; }

  void on_head() {
    const Request& req = parser_->get();
    const bool upgrade = websocket::is_upgrade(req);
    std::string_view target(req.target().data(), req.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    std::string_view query = target.find('?') == std::string_view::npos ? std::string_view()
                                                                         : target.substr(target.find('?') + 1);

    // Host and Origin first: a request from a foreign page learns nothing.
    auto host = header(req, http::field::host);
    if (!host || !access().host_ok(*host)) return refuse(http::status::forbidden, "forbidden");
    const bool state_changing = req.method() != http::verb::get && req.method() != http::verb::head;
    if (!access().origin_ok(header(req, http::field::origin), state_changing || upgrade))
      return refuse(http::status::forbidden, "forbidden");

    // The token exchange: the page opened with ?token=<token> gets the session cookie.
    if (req.method() == http::verb::get && path == "/" && !upgrade) {
      if (auto token = query_value(query, "token")) {
        if (!access().token_ok(*token)) return refuse(http::status::unauthorized, "unauthorized");
        Response res = server_->base_response(http::status::see_other, req.version(), false);
        res.set(http::field::location, "/");
        res.set(http::field::set_cookie, access().set_cookie());
        return send(std::move(res), true);
      }
    }
    if (!access().cookie_ok(header(req, http::field::cookie)))
      return refuse(http::status::unauthorized,
                    "unauthorized: open the sign-in address that tovra gave when it started");

    if (upgrade) {
      if (req.method() != http::verb::get || path != "/events") return refuse(http::status::forbidden, "forbidden");
      std::optional<uint64_t> since;
      if (auto text = query_value(query, "since")) {
        try {
          size_t used = 0;
          since = std::stoull(*text, &used);
          if (used != text->size()) since.reset();
        } catch (...) {
          since.reset();
        }
      }
      stream_.expires_never();
      auto session = std::make_shared<EventSession>(stream_.release_socket(), server_);
      session->start(parser_->release(), since);
      return;
    }

    if (req.method() == http::verb::post && path.starts_with("/ipc/")) {
      if (!Access::json_content_type(header(req, http::field::content_type)))
        return refuse(http::status::forbidden, "forbidden: the content type must be application/json");
      std::string_view name = path.substr(5);
      if (!valid_command_name(name)) return refuse(http::status::not_found, "not found");
      command_ = std::string(name);
      stream_.expires_never();
      if (auto expect = header(req, http::field::expect); expect && beast::iequals(beast::string_view(expect->data(), expect->size()), "100-continue")) {
        auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, req.version());
        return http::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code ec, size_t) {
          if (ec) return self->close();
          self->read_body();
        });
      }
      return read_body();
    }

    if (req.method() == http::verb::get || req.method() == http::verb::head) {
      if (req.payload_size().value_or(0) != 0 || req.chunked())
        return refuse(http::status::forbidden, "forbidden");
      if (path == "/media") return serve_media(query, req.method() == http::verb::head);
      return serve_static(path, req.method() == http::verb::head);
    }
    return refuse(http::status::forbidden, "forbidden");
  }

  void read_body() {
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec == http::error::body_limit) return self->refuse(http::status::payload_too_large, "request too large");
      if (ec) return self->close();
      self->run_command();
    });
  }

  void run_command() {
    auto table = server_->commands;
    auto lane = table->lane_of(command_);
    auto body = std::make_shared<std::string>(std::move(parser_->get().body()));
    // The timer keeps this session alive while the command runs; when the
    // server stops first, the session goes with it and the answer is dropped.
    hold_.expires_at(asio::steady_timer::time_point::max());
    hold_.async_wait([self = shared_from_this()](beast::error_code) {});
    // The work lambda may outlive the io_context when the server stops before
    // a long command ends, so it holds only the context's plain executor
    // (destroying it touches nothing) and reaches the session's strand from
    // the io thread, never a strand of its own.
    auto work = [weak = weak_from_this(), table, name = command_, body, gate = server_->answers,
                 executor = server_->io.get_executor()] {
      std::string answer;
      try {
        answer = ipc::envelope(table->call(name, *body));
      } catch (...) {
        answer = ipc::envelope_error(AppError::other("command failed"));
      }
      std::lock_guard lock(gate->mutex);
      if (!gate->open) return;
      asio::post(executor, [weak, answer = std::move(answer)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        auto strand = self->stream_.get_executor();
        asio::post(strand, [self = std::move(self), answer = std::move(answer)]() mutable {
          self->send_json(std::move(answer));
        });
      });
    };
    if (lane == ipc::Lane::Async)
      server_->async_pool->post(std::move(work));
    else
      server_->sync_lane->post(std::move(work));
  }

  void serve_static(std::string_view path, bool head_only) {
    const Request& req = parser_->get();
    Response res = server_->base_response(http::status::ok, req.version(), req.keep_alive());
    auto file = resolve_static(server_->config.ui_dir, path);
    std::string body;
    bool is_page = false;
    if (file) {
      std::ifstream in(file->path, std::ios::binary);
      body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      res.set(http::field::content_type, file->content_type);
      is_page = file->is_page;
    } else if (path == "/" || path == "/index.html") {
      body = std::string(fallback_page());
      res.set(http::field::content_type, "text/html; charset=utf-8");
      is_page = true;
    } else {
      return refuse(http::status::not_found, "not found", req.keep_alive());
    }
    if (is_page) {
      res.set("Content-Security-Policy", access().content_security_policy());
      res.set("X-Frame-Options", "DENY");
    }
    res.body() = head_only ? std::string() : std::move(body);
    res.prepare_payload();
    send(std::move(res), false);
  }

  void serve_media(std::string_view query, bool head_only) {
    const Request& req = parser_->get();
    std::vector<std::filesystem::path> roots;
    if (server_->config.media_roots) {
      try {
        roots = server_->config.media_roots();
      } catch (...) {
        roots.clear();
      }
    }
    auto requested = query_value(query, "path");
    auto media = requested ? resolve_media(roots, *requested) : std::nullopt;
    if (!media) return refuse(http::status::not_found, "not found", req.keep_alive());

    auto range = decide_range(header(req, http::field::range), media->size, server_->config.max_range_bytes);
    if (range.kind == RangeDecision::Unsatisfiable) {
      Response res = server_->plain(http::status::range_not_satisfiable, req.version(), "");
      res.set(http::field::content_range, "bytes */" + std::to_string(media->size));
      res.keep_alive(req.keep_alive());
      return send(std::move(res), false);
    }
    if (range.kind == RangeDecision::Whole) {
      if (head_only) {
        auto head = std::make_shared<http::response<http::empty_body>>(http::status::ok, req.version());
        set_media_headers(*head, media->content_type, req.keep_alive());
        head->content_length(media->size);
        return write_then_continue(head);
      }
      // The whole file streams from disk rather than through memory.
      beast::error_code ec;
      http::file_body::value_type body;
      body.open(media->path.c_str(), beast::file_mode::scan, ec);
      if (ec) return refuse(http::status::not_found, "not found", req.keep_alive());
      auto res = std::make_shared<http::response<http::file_body>>(http::status::ok, req.version());
      set_media_headers(*res, media->content_type, req.keep_alive());
      res->body() = std::move(body);
      res->prepare_payload();
      return write_then_continue(res);
    }
    std::string part(range.last - range.first + 1, '\0');
    std::ifstream in(media->path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(range.first));
    in.read(part.data(), static_cast<std::streamsize>(part.size()));
    if (in.gcount() != static_cast<std::streamsize>(part.size()))
      return refuse(http::status::not_found, "not found", req.keep_alive());
    Response res{http::status::partial_content, req.version()};
    set_media_headers(res, media->content_type, req.keep_alive());
    res.set(http::field::content_range, "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                            "/" + std::to_string(media->size));
    res.body() = head_only ? std::string() : std::move(part);
    res.prepare_payload();
    if (head_only) res.content_length(range.last - range.first + 1);
    send(std::move(res), false);
  }

  template <class Message>
  void set_media_headers(Message& res, const std::string& type, bool keep_alive) {
    res.set(http::field::content_type, type);
    res.set(http::field::accept_ranges, "bytes");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Content-Security-Policy", "default-src 'none'; sandbox");
    res.keep_alive(keep_alive);
  }

  template <class Message>
  void write_then_continue(std::shared_ptr<Message> res) {
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
      if (ec || !res->keep_alive()) return self->close();
      self->read_head();
    });
  }

  void send_json(std::string answer) {
    hold_.cancel();
    const Request& req = parser_->get();
    Response res = server_->base_response(http::status::ok, req.version(), req.keep_alive());
    res.set(http::field::content_type, "application/json");
    res.body() = std::move(answer);
    res.prepare_payload();
    send(std::move(res), false);
  }

  // Refusals close the connection: nothing after a refused head is read.
  void refuse(http::status status, std::string_view text, bool keep_alive = false) {
    Response res = server_->plain(status, parser_->get().version(), text);
    res.keep_alive(keep_alive);
    send(std::move(res), !keep_alive);
  }

  void send(Response res, bool close_after) {
    if (close_after) res.keep_alive(false);
    auto shared = std::make_shared<Response>(std::move(res));
    http::async_write(stream_, *shared, [self = shared_from_this(), shared, close_after](beast::error_code ec, size_t) {
      if (ec) return self->close();
      if (close_after) return self->linger_close();
      if (!shared->keep_alive()) return self->close();
      self->read_head();
    });
  }

  void close() { net::close_now(stream_); }

  void linger_close() { net::linger_close(stream_, shared_from_this()); }

  beast::tcp_stream stream_;
  ShellServer::Impl* server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string command_;
  asio::steady_timer hold_{stream_.get_executor()};
};

}  // namespace

Response ShellServer::Impl::base_response(http::status status, unsigned version, bool keep_alive) const {
  Response res{status, version};
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.keep_alive(keep_alive);
  return res;
}

Response ShellServer::Impl::plain(http::status status, unsigned version, std::string_view body) const {
  Response res = base_response(status, version, false);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = std::string(body);
  res.prepare_payload();
  return res;
}

void ShellServer::Impl::accept() {
  acceptor->async_accept(asio::make_strand(io), [self = this](beast::error_code ec, tcp::socket socket) {
    if (self->stopped) return;
    if (!ec) {
      ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
      std::make_shared<HttpSession>(std::move(socket), self)->read_head();
    }
    self->accept();
  });
}

Result<std::unique_ptr<ShellServer>> ShellServer::start(ServerConfig config, ipc::Registry commands,
                                                        std::shared_ptr<EventHub> hub) {
  auto impl = std::make_shared<Impl>();
  impl->config = std::move(config);
  impl->commands = std::make_shared<const ipc::Registry>(std::move(commands));
  impl->hub = hub ? std::move(hub) : std::make_shared<EventHub>();
  impl->sync_lane = std::make_unique<WorkLane>(1);
  impl->async_pool = std::make_unique<WorkLane>(impl->config.async_threads);
  auto bound = mcp::bind_loopback_or_any(impl->io, impl->config.port_hint);
  if (!bound) return fail(AppError::io_text("shell: cannot bind 127.0.0.1: " + bound.error().message));
  impl->acceptor.emplace(std::move(*bound));
  boost::system::error_code ec;
  auto local = impl->acceptor->local_endpoint(ec);
  if (ec) return fail(AppError::io_text("shell address: " + ec.message()));
  impl->access = std::make_unique<Access>(local.port(), LaunchSecrets::generate());
  impl->accept();
  impl->io_thread = std::thread([raw = impl.get()] {
    for (;;) {
      try {
        raw->io.run();
        return;
      } catch (const std::exception& e) {
        log::error(kTarget, std::string("shell server error: ") + e.what());
      } catch (...) {
        log::error(kTarget, "shell server error");
      }
    }
  });
  return std::unique_ptr<ShellServer>(new ShellServer(std::move(impl)));
}

ShellServer::~ShellServer() { stop(); }

void ShellServer::stop() {
  if (!impl_ || impl_->stopped.exchange(true)) return;
  impl_->io.stop();
  if (impl_->io_thread.joinable()) impl_->io_thread.join();
  boost::system::error_code ignored;
  impl_->acceptor->close(ignored);
  impl_->hub->unsubscribe_all();
  {
    std::lock_guard lock(impl_->answers->mutex);
    impl_->answers->open = false;
  }
  // Calls still running after the grace period are not waited for: the app is ending.
  bool sync_done = impl_->sync_lane->stop(impl_->config.stop_grace);
  bool async_done = impl_->async_pool->stop(impl_->config.stop_grace);
  if (!sync_done || !async_done) log::warn(kTarget, "shell: stopping with IPC calls still running");
}

uint16_t ShellServer::port() const { return impl_->access->port(); }
const Access& ShellServer::access() const { return *impl_->access; }
std::string ShellServer::address() const { return impl_->access->origin() + "/"; }
std::string ShellServer::launch_url() const { return address() + "?token=" + impl_->access->token(); }
const std::shared_ptr<EventHub>& ShellServer::hub() const { return impl_->hub; }
bool ShellServer::page_connected() const { return impl_->hub->subscriber_count() > 0; }

}  // namespace tovra::shell
