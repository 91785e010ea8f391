#include "shell/server.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/beast/websocket.hpp>

#include "log.hpp"
#include "net/http.hpp"
#include "net/work_lane.hpp"
#include "shell/media.hpp"
#include "shell/static_files.hpp"

namespace tovra::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using net::header;
using net::Request;
using net::Response;
using net::Session;
using After = net::Session::After;
using SessionPtr = std::shared_ptr<Session>;

namespace {

constexpr std::string_view kTarget = "tovra::shell";
// A page that stops reading events is disconnected rather than buffered without
// end; on reconnecting it resyncs.
constexpr size_t kMaxQueuedEvents = 8192;

// The endpoint's one use of the command table: which lane a command runs on,
// and the envelope text of one call.
bool runs_async(const ipc::Registry& table, const std::string& name) {
  return table.lane_of(name) == ipc::Lane::Async;
}

std::string call_command(const ipc::Registry& table, const std::string& name, const std::string& body) {
  try {
    return ipc::envelope(table.call(name, body));
  } catch (...) {
    return ipc::envelope_error(AppError::other("command failed"));
  }
}

}  // namespace

struct ShellServer::Impl {
  ServerConfig config;
  std::shared_ptr<const ipc::Registry> commands;
  std::shared_ptr<EventHub> hub;
  std::unique_ptr<Access> access;
  std::unique_ptr<net::Server> server;
  std::unique_ptr<net::WorkLane> sync_lane;
  std::unique_ptr<net::WorkLane> async_pool;
  std::atomic<bool> stopped{false};

  void on_head(const SessionPtr& s);
  void run_command(const SessionPtr& s, std::string name);
  void serve_static(const SessionPtr& s, std::string_view path, bool head_only);
  void serve_media(const SessionPtr& s, std::string_view query, bool head_only);
  void send_json(const SessionPtr& s, std::string answer);
  // Refusals close the connection: nothing after a refused head is read.
  void refuse(const SessionPtr& s, http::status status, std::string_view text, bool keep_alive = false);
  Response base_response(http::status status, unsigned version, bool keep_alive) const;
  Response plain(http::status status, unsigned version, std::string_view body) const;
};

namespace {

class EventSession final : public Subscriber, public std::enable_shared_from_this<EventSession> {
 public:
  EventSession(net::Session::Upgrade upgrade, ShellServer::Impl* server)
      : ws_(std::move(upgrade.socket)), slot_(std::move(upgrade.slot)), server_(server) {}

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
  std::shared_ptr<net::Slot> slot_;  // an event stream counts as an open connection, never an idle one
  ShellServer::Impl* server_;
  beast::flat_buffer buffer_;
  std::deque<Message> queue_;
  bool closed_ = false;
};

}  // namespace

void ShellServer::Impl::on_head(const SessionPtr& s) {
  const Request& req = s->request();
  const Access& access = *this->access;
  const bool upgrade = websocket::is_upgrade(req);
  std::string_view target(req.target().data(), req.target().size());
  std::string_view path = target.substr(0, target.find('?'));
  std::string_view query = target.find('?') == std::string_view::npos ? std::string_view()
                                                                       : target.substr(target.find('?') + 1);

  // Host and Origin first: a request from a foreign page learns nothing.
  auto host = header(req, http::field::host);
  if (!host || !access.host_ok(*host)) return refuse(s, http::status::forbidden, "forbidden");
  const bool state_changing = req.method() != http::verb::get && req.method() != http::verb::head;
  if (!access.origin_ok(header(req, http::field::origin), state_changing || upgrade))
    return refuse(s, http::status::forbidden, "forbidden");

  // The token exchange: the page opened with ?token=<token> gets the session cookie.
  if (req.method() == http::verb::get && path == "/" && !upgrade) {
    if (auto token = query_value(query, "token")) {
      if (!access.token_ok(*token)) return refuse(s, http::status::unauthorized, "unauthorized");
      Response res = base_response(http::status::see_other, req.version(), false);
      res.set(http::field::location, "/");
      res.set(http::field::set_cookie, access.set_cookie());
      return s->send(std::move(res), After::Linger);
    }
  }
  if (!access.cookie_ok(header(req, http::field::cookie)))
    return refuse(s, http::status::unauthorized,
                  "unauthorized: open the sign-in address that tovra gave when it started");

  if (upgrade) {
    if (req.method() != http::verb::get || path != "/events") return refuse(s, http::status::forbidden, "forbidden");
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
    auto taken = s->upgrade();
    Request request = std::move(taken.request);
    auto session = std::make_shared<EventSession>(std::move(taken), this);
    session->start(std::move(request), since);
    return;
  }

  if (req.method() == http::verb::post && path.starts_with("/ipc/")) {
    if (!Access::json_content_type(header(req, http::field::content_type)))
      return refuse(s, http::status::forbidden, "forbidden: the content type must be application/json");
    // Every name is answered by the table: one it does not take gets its
    // "Command <name> not found" refusal in the envelope, as any other refusal.
    std::string_view name = path.substr(5);
    return s->read_body([this, s, name = std::string(name)](beast::error_code ec) mutable {
      if (ec == http::error::body_limit) return refuse(s, http::status::payload_too_large, "request too large");
      if (ec) return s->close();
      run_command(s, std::move(name));
    });
  }

  if (req.method() == http::verb::get || req.method() == http::verb::head) {
    if (req.payload_size().value_or(0) != 0 || req.chunked()) return refuse(s, http::status::forbidden, "forbidden");
    if (path == "/media") return serve_media(s, query, req.method() == http::verb::head);
    return serve_static(s, path, req.method() == http::verb::head);
  }
  refuse(s, http::status::forbidden, "forbidden");
}

void ShellServer::Impl::run_command(const SessionPtr& s, std::string name) {
  auto body = std::make_shared<std::string>(std::move(s->request().body()));
  s->await_answer();
  // The call may outlive the endpoint when the server stops before a long
  // command ends: it holds only the table and the mailbox, which drops the
  // answer once the server stopped, and reaches the session on the I/O thread.
  auto work = [weak = std::weak_ptr<Session>(s), table = commands, name, body, mailbox = server->mailbox(), this] {
    std::string answer = call_command(*table, name, *body);
    mailbox->post([weak, answer = std::move(answer), this]() mutable {
      if (auto self = weak.lock()) send_json(self, std::move(answer));
    });
  };
  if (runs_async(*commands, name))
    async_pool->post(std::move(work));
  else
    sync_lane->post(std::move(work));
}

void ShellServer::Impl::serve_static(const SessionPtr& s, std::string_view path, bool head_only) {
  const Request& req = s->request();
  Response res = base_response(http::status::ok, req.version(), req.keep_alive());
  auto file = resolve_static(config.ui_dir, path);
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
    return refuse(s, http::status::not_found, "not found", req.keep_alive());
  }
  if (is_page) {
    res.set("Content-Security-Policy", access->content_security_policy());
    res.set("X-Frame-Options", "DENY");
  }
  res.body() = head_only ? std::string() : std::move(body);
  res.prepare_payload();
  s->send(std::move(res), After::Continue);
}

namespace {

template <class Message>
void set_media_headers(Message& res, const std::string& type, bool keep_alive) {
  res.set(http::field::content_type, type);
  res.set(http::field::accept_ranges, "bytes");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Content-Security-Policy", "default-src 'none'; sandbox");
  res.keep_alive(keep_alive);
}

}  // namespace

void ShellServer::Impl::serve_media(const SessionPtr& s, std::string_view query, bool head_only) {
  const Request& req = s->request();
  std::vector<std::filesystem::path> roots;
  if (config.media_roots) {
    try {
      roots = config.media_roots();
    } catch (...) {
      roots.clear();
    }
  }
  auto requested = query_value(query, "path");
  auto media = requested ? resolve_media(roots, *requested) : std::nullopt;
  if (!media) return refuse(s, http::status::not_found, "not found", req.keep_alive());

  auto range = decide_range(header(req, http::field::range), media->size, config.max_range_bytes);
  if (range.kind == RangeDecision::Unsatisfiable) {
    Response res = plain(http::status::range_not_satisfiable, req.version(), "");
    res.set(http::field::content_range, "bytes */" + std::to_string(media->size));
    res.keep_alive(req.keep_alive());
    return s->send(std::move(res), After::Continue);
  }
  if (range.kind == RangeDecision::Whole) {
    if (head_only) {
      auto head = std::make_shared<http::response<http::empty_body>>(http::status::ok, req.version());
      set_media_headers(*head, media->content_type, req.keep_alive());
      head->content_length(media->size);
      return s->send(head, After::Continue);
    }
    // The whole file streams from disk rather than through memory.
    beast::error_code ec;
    http::file_body::value_type body;
    body.open(media->path.c_str(), beast::file_mode::scan, ec);
    if (ec) return refuse(s, http::status::not_found, "not found", req.keep_alive());
    auto res = std::make_shared<http::response<http::file_body>>(http::status::ok, req.version());
    set_media_headers(*res, media->content_type, req.keep_alive());
    res->body() = std::move(body);
    res->prepare_payload();
    return s->send(res, After::Continue);
  }
  std::string part(range.last - range.first + 1, '\0');
  std::ifstream in(media->path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(range.first));
  in.read(part.data(), static_cast<std::streamsize>(part.size()));
  if (in.gcount() != static_cast<std::streamsize>(part.size()))
    return refuse(s, http::status::not_found, "not found", req.keep_alive());
  Response res{http::status::partial_content, req.version()};
  set_media_headers(res, media->content_type, req.keep_alive());
  res.set(http::field::content_range, "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                          "/" + std::to_string(media->size));
  res.body() = head_only ? std::string() : std::move(part);
  res.prepare_payload();
  if (head_only) res.content_length(range.last - range.first + 1);
  s->send(std::move(res), After::Continue);
}

void ShellServer::Impl::send_json(const SessionPtr& s, std::string answer) {
  const Request& req = s->request();
  Response res = base_response(http::status::ok, req.version(), req.keep_alive());
  res.set(http::field::content_type, "application/json");
  res.body() = std::move(answer);
  res.prepare_payload();
  s->send(std::move(res), After::Continue);
}

void ShellServer::Impl::refuse(const SessionPtr& s, http::status status, std::string_view text, bool keep_alive) {
  Response res = plain(status, s->request().version(), text);
  res.keep_alive(keep_alive);
  s->send(std::move(res), keep_alive ? After::Continue : After::Linger);
}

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

Result<std::unique_ptr<ShellServer>> ShellServer::start(ServerConfig config, ipc::Registry commands,
                                                        std::shared_ptr<EventHub> hub) {
  auto impl = std::make_shared<Impl>();
  impl->config = std::move(config);
  impl->commands = std::make_shared<const ipc::Registry>(std::move(commands));
  impl->hub = hub ? std::move(hub) : std::make_shared<EventHub>();
  impl->sync_lane = std::make_unique<net::WorkLane>(1);
  impl->async_pool = std::make_unique<net::WorkLane>(impl->config.async_threads);
  net::Limits limits;
  limits.body_bytes = impl->config.max_body_bytes;
  limits.max_connections = impl->config.max_connections;
  auto bound = net::Server::bind(impl->config.port_hint, limits, kTarget);
  if (!bound) return fail(AppError::io_text("shell: cannot bind 127.0.0.1: " + bound.error().message));
  impl->server = std::move(*bound);
  impl->access = std::make_unique<Access>(impl->server->port(), LaunchSecrets::generate());
  impl->server->serve([raw = impl.get()](const SessionPtr& s) { raw->on_head(s); });
  return std::unique_ptr<ShellServer>(new ShellServer(std::move(impl)));
}

ShellServer::~ShellServer() { stop(); }

void ShellServer::stop() {
  if (!impl_ || impl_->stopped.exchange(true)) return;
  impl_->server->stop();
  impl_->hub->unsubscribe_all();
  // Calls still running after the grace period are not waited for: the app is ending.
  bool sync_done = impl_->sync_lane->stop(impl_->config.stop_grace);
  bool async_done = impl_->async_pool->stop(impl_->config.stop_grace);
  if (!sync_done || !async_done) log::warn(kTarget, "shell: stopping with IPC calls still running");
}

uint16_t ShellServer::port() const { return impl_->access->port(); }
size_t ShellServer::open_connections() const { return impl_->server->open_connections(); }
const Access& ShellServer::access() const { return *impl_->access; }
std::string ShellServer::address() const { return impl_->access->origin() + "/"; }
std::string ShellServer::launch_url() const { return address() + "?token=" + impl_->access->token(); }
const std::shared_ptr<EventHub>& ShellServer::hub() const { return impl_->hub; }
bool ShellServer::page_connected() const { return impl_->hub->subscriber_count() > 0; }

}  // namespace tovra::shell
