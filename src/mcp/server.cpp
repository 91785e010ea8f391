#include "mcp/server.hpp"

#include <array>
#include <map>
#include <optional>
#include <thread>

#include "json/source.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "mcp/auth.hpp"
#include "net/http.hpp"
#include "net/work_lane.hpp"

namespace tovra::mcp {

namespace http = net::http;
namespace beast = net::beast;
using After = net::Session::After;
using SessionPtr = std::shared_ptr<net::Session>;

namespace {

constexpr std::string_view kTarget = "tovra::mcp";
constexpr size_t kMaxBody = 16u << 20;
// How long stopping waits for methods still running.
constexpr auto kStopGrace = std::chrono::milliseconds(2000);
// The protocol revisions this endpoint speaks, newest first.
constexpr std::array<std::string_view, 3> kProtocols{"2025-06-18", "2025-03-26", "2024-11-05"};

using Methods = std::map<std::string, Method, std::less<>>;

// `{"jsonrpc":"2.0","id":<id>` — the common start of every answer. The id is
// null, a string or an integer: never a nested value.
json::Writer answer_start(const json::Value& id) {
  json::Writer w;
  w.begin_object();
  w.key("jsonrpc");
  w.string("2.0");
  w.key("id");
  w.value(id);
  return w;
}

std::string rpc_error(const json::Value& id, int code, std::string_view message) {
  json::Writer w = answer_start(id);
  w.key("error");
  w.begin_object();
  w.key("code");
  w.integer(code);
  w.key("message");
  w.string(message);
  w.end_object();
  w.end_object();
  return w.take();
}

std::string rpc_result(const json::Value& id, std::string_view result_text) {
  std::string out = answer_start(id).take();
  out += ",\"result\":";
  out += result_text;
  out += '}';
  return out;
}

std::string initialize_result(const json::Value& params, const std::string& version) {
  std::string_view protocol = kProtocols.front();
  if (params.is_object()) {
    auto asked = params.find("protocolVersion");
    if (asked != params.end() && asked->is_string())
      for (auto known : kProtocols)
        if (asked->get_ref<const std::string&>() == known) protocol = known;
  }
  json::Writer w;
  w.begin_object();
  w.key("protocolVersion");
  w.string(protocol);
  w.key("capabilities");
  w.begin_object();
  w.key("tools");
  w.begin_object();
  w.key("listChanged");
  w.boolean(false);
  w.end_object();
  w.end_object();
  w.key("serverInfo");
  w.begin_object();
  w.key("name");
  w.string("tovra");
  w.key("version");
  w.string(version);
  w.end_object();
  w.end_object();
  return w.take();
}

// What one request body asks for: an answer ready now (or none, for a
// notification), or a call of an added method.
struct Prepared {
  std::optional<std::string> answer;
  const Method* method = nullptr;
  json::Value id;
  json::Value params;

  static Prepared answered(std::string text) {
    Prepared p;
    p.answer = std::move(text);
    return p;
  }
};

// Reads the body with the strict reader, whose depth limit refuses a deeply
// nested body before any value is copied.
Prepared prepare(std::string_view body, const std::string& version, const Methods& methods) {
  auto parsed = json::parse(body);
  if (!parsed) return Prepared::answered(rpc_error(nullptr, -32700, "Parse error"));
  json::Value& request = *parsed;
  auto member = [&](std::string_view key) -> const json::Value* {
    if (!request.is_object()) return nullptr;
    auto it = request.find(key);
    return it == request.end() ? nullptr : &*it;
  };
  const json::Value* jsonrpc = member("jsonrpc");
  const json::Value* method = member("method");
  const json::Value* id = member("id");
  const bool id_ok = !id || id->is_null() || id->is_string() || id->is_number_integer();
  if (!jsonrpc || !jsonrpc->is_string() || jsonrpc->get_ref<const std::string&>() != "2.0" || !method ||
      !method->is_string())
    return Prepared::answered(rpc_error(id && id_ok ? *id : json::Value(nullptr), -32600, "Invalid Request"));
  if (!id_ok) return Prepared::answered(rpc_error(nullptr, -32600, "Invalid Request"));
  if (!id) return {};  // notifications/initialized and the like need no answer

  Prepared out;
  out.id = *id;
  const json::Value* params = member("params");
  out.params = params ? std::move(request["params"]) : json::Value::object();
  const std::string& name = method->get_ref<const std::string&>();
  if (name == "ping") {
    out.answer = rpc_result(out.id, "{}");
  } else if (name == "initialize") {
    out.answer = rpc_result(out.id, initialize_result(out.params, version));
  } else if (auto it = methods.find(name); it != methods.end()) {
    out.method = &it->second;
  } else {
    out.answer = rpc_error(out.id, -32601, "Method not found");
  }
  return out;
}

std::string call_method(const Method& method, const json::Value& id, const json::Value& params) {
  Result<std::string> result = fail(AppError::other("method failed"));
  try {
    result = method(params);
  } catch (const std::exception& e) {
    result = fail(AppError::other(e.what()));
  } catch (...) {
  }
  if (!result) return rpc_error(id, -32603, result.error().display());
  return rpc_result(id, *result);
}

}  // namespace

struct McpServer::Impl {
  std::shared_ptr<Methods> methods = std::make_shared<Methods>();
  std::unique_ptr<net::Server> server;
  // Reads bodies and answers what needs no method; never runs a method.
  std::unique_ptr<net::WorkLane> front;
  std::shared_ptr<net::WorkLane> pool;
  std::shared_ptr<std::atomic<size_t>> calls = std::make_shared<std::atomic<size_t>>(0);
  size_t max_calls = 64;
  std::string token;
  std::string version;
  uint16_t port = 0;
  std::shared_ptr<std::atomic<bool>> listening;
  std::jthread start_thread;
  bool started = false;

  bool authorised(const net::Request& req) const;
  void on_head(const SessionPtr& s);
  void on_body(const SessionPtr& s);
};

namespace {

void respond(const SessionPtr& s, http::status status, const char* type, std::string body, bool keep_alive) {
  net::Response res{status, s->request().version()};
  if (*type) res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(keep_alive);
  res.body() = std::move(body);
  res.prepare_payload();
  s->send(std::move(res), keep_alive ? After::Continue : After::Linger);
}

void refuse(const SessionPtr& s, http::status status, const char* text) {
  respond(s, status, "text/plain; charset=utf-8", text, false);
}

}  // namespace

bool McpServer::Impl::authorised(const net::Request& req) const {
  auto host = net::header(req, http::field::host);
  if (!host || !auth::is_loopback_host(*host, port)) return false;
  if (auto origin = net::header(req, http::field::origin); origin && !auth::is_loopback_origin(*origin, port))
    return false;
  auto authorization = net::header(req, http::field::authorization);
  if (!authorization) return false;
  auto bearer = auth::bearer_token(*authorization);
  return bearer && auth::secrets_equal(*bearer, token);
}

void McpServer::Impl::on_head(const SessionPtr& s) {
  const net::Request& req = s->request();
  // Nothing of a refused request is read or acted on.
  if (!authorised(req)) return refuse(s, http::status::unauthorized, "unauthorized");
  if (std::string_view(req.target().data(), req.target().size()) != "/mcp")
    return refuse(s, http::status::not_found, "not found");
  if (req.method() != http::verb::post) return refuse(s, http::status::method_not_allowed, "method not allowed");
  s->read_body([this, s](beast::error_code ec) {
    if (ec == http::error::body_limit) return refuse(s, http::status::payload_too_large, "request too large");
    if (ec) return s->close();
    on_body(s);
  });
}

void McpServer::Impl::on_body(const SessionPtr& s) {
  auto body = std::make_shared<std::string>(std::move(s->request().body()));
  const bool keep_alive = s->request().keep_alive();
  s->await_answer();
  auto mailbox = server->mailbox();
  // Answers reach the session on the I/O thread; after the server stopped the
  // mailbox drops them.
  auto answer = [weak = std::weak_ptr<net::Session>(s), mailbox, keep_alive](std::optional<std::string> text) {
    mailbox->post([weak, keep_alive, text = std::move(text)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      if (!text) return respond(self, http::status::accepted, "", "", keep_alive);
      respond(self, http::status::ok, "application/json", std::move(*text), keep_alive);
    });
  };
  front->post([methods = methods, version = version, body, answer, pool = pool, calls = calls,
               max_calls = max_calls]() mutable {
    Prepared prepared = prepare(*body, version, *methods);
    body.reset();
    if (!prepared.method) return answer(std::move(prepared.answer));
    if (calls->fetch_add(1) >= max_calls) {
      calls->fetch_sub(1);
      return answer(rpc_error(prepared.id, -32000, "busy: too many calls in progress, try again shortly"));
    }
    pool->post([methods, prepared = std::move(prepared), answer, calls]() mutable {
      std::string text = call_method(*prepared.method, prepared.id, prepared.params);
      calls->fetch_sub(1);
      answer(std::move(text));
    });
  });
}

McpServer::McpServer() : impl_(std::make_shared<Impl>()) {}
McpServer::~McpServer() { stop(); }

void McpServer::add_method(std::string name, Method method) { (*impl_->methods)[std::move(name)] = std::move(method); }

size_t McpServer::open_connections() const { return impl_->server ? impl_->server->open_connections() : 0; }

Result<uint16_t> McpServer::start(uint16_t port_hint, std::string token) {
  ServerOptions options;
  options.port_hint = port_hint;
  options.token = std::move(token);
  return start(std::move(options));
}

Result<uint16_t> McpServer::start(ServerOptions options) {
  if (impl_->started) return fail(AppError::other("mcp server already started"));
  net::Limits limits;
  limits.body_bytes = kMaxBody;
  limits.max_connections = options.max_connections;
  auto bound = net::Server::bind(options.port_hint, limits, kTarget);
  if (!bound) {
    std::string text = "mcp: cannot bind 127.0.0.1:" + std::to_string(options.port_hint) + ": " + bound.error().message;
    log::error(kTarget, text);
    return fail(AppError::io_text(text));
  }
  uint16_t port = (*bound)->port();
  if (options.persist_port) {
    if (auto stored = options.persist_port(port); !stored) {
      log::error(kTarget, "mcp cannot persist listener: " + stored.error().display());
      return fail(stored.error());
    }
  }
  impl_->server = std::move(*bound);
  impl_->token = std::move(options.token);
  impl_->version = std::move(options.version);
  impl_->port = port;
  impl_->listening = options.listening;
  impl_->max_calls = std::max<size_t>(1, options.max_calls);
  impl_->front = std::make_unique<net::WorkLane>(1);
  impl_->pool = std::make_shared<net::WorkLane>(options.method_threads);
  impl_->started = true;
  if (impl_->listening) impl_->listening->store(true);
  log::info(kTarget, "mcp: listening on 127.0.0.1:" + std::to_string(port));
  impl_->server->serve([impl = impl_.get()](const SessionPtr& s) { impl->on_head(s); });
  return port;
}

void McpServer::start_after(std::function<void(std::stop_token)> wait, ServerOptions options) {
  impl_->start_thread = std::jthread([this, wait = std::move(wait), options = std::move(options)](
                                         std::stop_token stop) mutable {
    try {
      wait(stop);
      if (stop.stop_requested()) return;
      (void)start(std::move(options));  // failures are logged by start
    } catch (const std::exception& e) {
      log::error(kTarget, std::string("mcp start failed: ") + e.what());
    } catch (...) {
      log::error(kTarget, "mcp start failed");
    }
  });
}

void McpServer::stop() {
  if (!impl_) return;
  if (impl_->start_thread.joinable()) {
    impl_->start_thread.request_stop();
    impl_->start_thread.join();
  }
  if (!impl_->started) return;
  impl_->started = false;
  impl_->server->stop();
  // The front lane posts into the pool, so it stops first.
  bool front_done = impl_->front->stop(kStopGrace);
  bool pool_done = impl_->pool->stop(kStopGrace);
  if (!front_done || !pool_done) log::warn(kTarget, "mcp: stopping with calls still running");
  if (impl_->listening) impl_->listening->store(false);
}

}  // namespace tovra::mcp
