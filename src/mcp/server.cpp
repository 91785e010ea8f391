#include "mcp/server.hpp"

#include <fcntl.h>

#include <array>
#include <chrono>
#include <map>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "log.hpp"
#include "net/linger.hpp"
#include "mcp/auth.hpp"
#include "mcp/server_bind.hpp"

namespace tovra::mcp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kTarget = "tovra::mcp";
constexpr auto kHeadTimeout = std::chrono::minutes(10);
constexpr size_t kMaxBody = 16u << 20;
// The protocol revisions this endpoint speaks, newest first.
constexpr std::array<std::string_view, 3> kProtocols{"2025-06-18", "2025-03-26", "2024-11-05"};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

std::optional<std::string_view> header(const Request& req, http::field field) {
  auto it = req.find(field);
  if (it == req.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

nlohmann::ordered_json rpc_error(const nlohmann::json& id, int code, std::string message) {
  nlohmann::ordered_json out;
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["error"] = {{"code", code}, {"message", std::move(message)}};
  return out;
}

std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::ordered_json initialize_result(const nlohmann::json& params, const std::string& version) {
  std::string protocol(kProtocols.front());
  if (params.is_object() && params.contains("protocolVersion") && params["protocolVersion"].is_string()) {
    std::string asked = params["protocolVersion"].get<std::string>();
    for (auto known : kProtocols)
      if (asked == known) protocol = asked;
  }
  nlohmann::ordered_json result;
  result["protocolVersion"] = protocol;
  result["capabilities"] = {{"tools", {{"listChanged", false}}}};
  result["serverInfo"] = {{"name", "tovra"}, {"version", version}};
  return result;
}

}  // namespace

std::optional<std::string> answer_jsonrpc(std::string_view body, const std::string& version,
                                          const std::map<std::string, Method, std::less<>>& methods) {
  nlohmann::json request;
  try {
    request = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception&) {
    return dump(rpc_error(nullptr, -32700, "Parse error"));
  }
  if (!request.is_object() || request.value("jsonrpc", "") != "2.0" || !request.contains("method") ||
      !request["method"].is_string())
    return dump(rpc_error(request.is_object() && request.contains("id") ? request["id"] : nlohmann::json(nullptr),
                          -32600, "Invalid Request"));
  const bool notification = !request.contains("id");
  nlohmann::json id = notification ? nlohmann::json(nullptr) : request["id"];
  if (!id.is_null() && !id.is_string() && !id.is_number_integer())
    return dump(rpc_error(nullptr, -32600, "Invalid Request"));
  std::string method = request["method"].get<std::string>();
  nlohmann::json params = request.contains("params") ? request["params"] : nlohmann::json::object();
  if (notification) return std::nullopt;  // notifications/initialized and the like need no answer

  nlohmann::ordered_json reply;
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  if (method == "ping") {
    reply["result"] = nlohmann::ordered_json::object();
  } else if (method == "initialize") {
    reply["result"] = initialize_result(params, version);
  } else if (auto it = methods.find(method); it != methods.end()) {
    Result<nlohmann::ordered_json> result = fail(AppError::other("method failed"));
    try {
      result = it->second(params);
    } catch (const std::exception& e) {
      result = fail(AppError::other(e.what()));
    }
    if (!result) return dump(rpc_error(id, -32603, result.error().display()));
    reply["result"] = std::move(*result);
  } else {
    return dump(rpc_error(id, -32601, "Method not found"));
  }
  return dump(reply);
}

struct McpServer::Impl {
  asio::io_context io;
  std::optional<tcp::acceptor> acceptor;
  std::thread thread;
  std::string token;
  std::string version;
  uint16_t port = 0;
  std::map<std::string, Method, std::less<>> methods;
  std::shared_ptr<std::atomic<bool>> listening;
  bool started = false;

  void accept();
};

namespace {

class Session final : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, McpServer::Impl* server) : stream_(std::move(socket)), server_(server) {}

  void read_head() {
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    parser_->body_limit(kMaxBody);
    stream_.expires_after(kHeadTimeout);
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->on_head();
    });
  }

 private:
  bool authorised(const Request& req) const {
    auto host = header(req, http::field::host);
    if (!host || !auth::is_loopback_host(*host, server_->port)) return false;
    if (auto origin = header(req, http::field::origin); origin && !auth::is_loopback_origin(*origin, server_->port))
      return false;
    auto authorization = header(req, http::field::authorization);
    if (!authorization) return false;
    auto token = auth::bearer_token(*authorization);
    return token && auth::secrets_equal(*token, server_->token);
  }

  void on_head() {
    const Request& req = parser_->get();
    // Nothing of a refused request is read or acted on.
    if (!authorised(req)) return respond(http::status::unauthorized, "text/plain; charset=utf-8", "unauthorized", false);
    std::string_view target(req.target().data(), req.target().size());
    if (target != "/mcp") return respond(http::status::not_found, "text/plain; charset=utf-8", "not found", false);
    if (req.method() != http::verb::post)
      return respond(http::status::method_not_allowed, "text/plain; charset=utf-8", "method not allowed", false);
    stream_.expires_never();
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec == http::error::body_limit)
        return self->respond(http::status::payload_too_large, "text/plain; charset=utf-8", "request too large", false);
      if (ec) return self->close();
      self->on_body();
    });
  }

  void on_body() {
    const Request& req = parser_->get();
    auto reply = answer_jsonrpc(req.body(), server_->version, server_->methods);
    if (!reply) return respond(http::status::accepted, "", "", req.keep_alive());
    respond(http::status::ok, "application/json", std::move(*reply), req.keep_alive());
  }

  void respond(http::status status, const char* type, std::string body, bool keep_alive) {
    auto res = std::make_shared<Response>(status, parser_->get().version());
    if (*type) res->set(http::field::content_type, type);
    res->set(http::field::cache_control, "no-store");
    res->keep_alive(keep_alive);
    res->body() = std::move(body);
    res->prepare_payload();
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
      if (ec || !res->keep_alive()) return self->close();
      self->read_head();
    });
  }

  void close() { net::close_now(stream_); }

  void linger_close() { net::linger_close(stream_, shared_from_this()); }

  beast::tcp_stream stream_;
  McpServer::Impl* server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

void McpServer::Impl::accept() {
  acceptor->async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (!acceptor->is_open()) return;
    if (!ec) {
      ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
      std::make_shared<Session>(std::move(socket), this)->read_head();
    }
    accept();
  });
}

McpServer::McpServer() : impl_(std::make_shared<Impl>()) {}
McpServer::~McpServer() { stop(); }

void McpServer::add_method(std::string name, Method method) { impl_->methods[std::move(name)] = std::move(method); }

Result<uint16_t> McpServer::start(uint16_t port_hint, std::string token) {
  ServerOptions options;
  options.port_hint = port_hint;
  options.token = std::move(token);
  return start(std::move(options));
}

Result<uint16_t> McpServer::start(ServerOptions options) {
  if (impl_->started) return fail(AppError::other("mcp server already started"));
  auto bound = bind_loopback_or_any(impl_->io, options.port_hint);
  if (!bound) {
    std::string text = "mcp: cannot bind 127.0.0.1:" + std::to_string(options.port_hint) + ": " + bound.error().message;
    log::error(kTarget, text);
    return fail(AppError::io_text(text));
  }
  boost::system::error_code ec;
  auto local = bound->local_endpoint(ec);
  if (ec) {
    log::error(kTarget, "mcp address: " + ec.message());
    return fail(AppError::io_text("mcp address: " + ec.message()));
  }
  uint16_t port = local.port();
  if (options.persist_port) {
    if (auto stored = options.persist_port(port); !stored) {
      log::error(kTarget, "mcp cannot persist listener: " + stored.error().display());
      return fail(stored.error());
    }
  }
  impl_->acceptor.emplace(std::move(*bound));
  impl_->token = std::move(options.token);
  impl_->version = std::move(options.version);
  impl_->port = port;
  impl_->listening = options.listening;
  impl_->started = true;
  if (impl_->listening) impl_->listening->store(true);
  log::info(kTarget, "mcp: listening on 127.0.0.1:" + std::to_string(port));
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] {
    try {
      impl->io.run();
    } catch (const std::exception& e) {
      if (impl->listening) impl->listening->store(false);
      log::error(kTarget, std::string("mcp serve error: ") + e.what());
    } catch (...) {
      if (impl->listening) impl->listening->store(false);
      log::error(kTarget, "mcp serve error: unknown failure");
    }
  });
  return port;
}

void McpServer::stop() {
  if (!impl_ || !impl_->started) return;
  impl_->started = false;
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  boost::system::error_code ignored;
  impl_->acceptor->close(ignored);
  if (impl_->listening) impl_->listening->store(false);
}

}  // namespace tovra::mcp
