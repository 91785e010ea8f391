#include "mcp/server.hpp"

#include <charconv>
#include <optional>
#include <thread>

#include "json/source.hpp"
#include "log.hpp"
#include "mcp/activity.hpp"
#include "mcp/arg_defaults.hpp"
#include "mcp/auth.hpp"
#include "mcp/bug_report/stamp.hpp"
#include "mcp/results.hpp"
#include "mcp/routines.hpp"
#include "mcp/rpc.hpp"
#include "json/write.hpp"
#include "net/http.hpp"
#include "net/work_lane.hpp"

namespace tovra::mcp {

namespace http = net::http;
namespace beast = net::beast;
using After = net::Session::After;
using SessionPtr = std::shared_ptr<net::Session>;
namespace session = agent_chat::session;

namespace {

constexpr std::string_view kTarget = "tovra::mcp";
// How long stopping waits for calls still running.
constexpr auto kStopGrace = std::chrono::milliseconds(2000);
// A single ping waits this long for the control database, then answers 503.
constexpr auto kPingWait = std::chrono::milliseconds(1200);

// What goes back to the client.
struct Answer {
  http::status status = http::status::ok;
  std::string content_type;
  std::string body;
};

Answer plain(http::status status, std::string text) {
  return {status, "text/plain; charset=utf-8", std::move(text)};
}

Answer from_rpc(RpcAnswer rpc) {
  if (rpc.status == 202) return {http::status::accepted, {}, {}};
  return {http::status::ok, "application/json", std::move(rpc.body)};
}

bool is_single_ping(const json::Value& body) {
  if (!body.is_object()) return false;
  auto method = body.find("method");
  return method != body.end() && *method == "ping";
}

// Whether the body holds a tool call that will run: those go to the tool pool.
bool calls_a_tool(const json::Value& body) {
  auto one = [](const json::Value& m) {
    if (!m.is_object() || !m.contains("id")) return false;
    auto method = m.find("method");
    return method != m.end() && *method == "tools/call";
  };
  if (!body.is_array()) return one(body);
  for (const auto& m : body)
    if (one(m)) return true;
  return false;
}

// Everything the blocking part of one request needs, copied off the I/O thread.
struct Incoming {
  std::string uri;
  Headers headers;
  std::string body;
  // The body already parsed, when the I/O thread looked at a small one.
  std::optional<json::Decoded<json::Value>> parsed;
};

// Small bodies are looked at on the I/O thread, so a single ping can go to
// threads of its own and never queue behind requests waiting for the database.
constexpr size_t kLookAtBytes = 4096;

}  // namespace

struct McpServer::Impl {
  std::unique_ptr<net::Server> server;
  std::shared_ptr<net::WorkLane> requests;
  std::shared_ptr<net::WorkLane> pings;
  std::shared_ptr<net::WorkLane> tools;
  McpState state;
  std::shared_ptr<const ToolCaller> fake_tools;
  std::shared_ptr<std::atomic<bool>> listening;
  std::jthread start_thread;
  bool started = false;

  void on_head(const SessionPtr& s);
  void on_body(const SessionPtr& s);
};

namespace {

void respond(const SessionPtr& s, Answer answer, bool keep_alive, After after = After::Continue) {
  net::Response res{answer.status, s->request().version()};
  if (!answer.content_type.empty()) res.set(http::field::content_type, answer.content_type);
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(keep_alive);
  res.body() = std::move(answer.body);
  res.prepare_payload();
  s->send(std::move(res), keep_alive ? after : After::Linger);
}

// Argument defaults, private keys, the caller's names and the bug-report stamp.
void prepare_body(json::Value& body, Caller& caller, std::optional<session::AgentSession> found,
                  const Headers& headers, bool query_native) {
  if (found) {
    if (std::holds_alternative<session::NativeJob>(found->kind))
      default_native_job_args(body);
    else if (std::holds_alternative<session::ChatAgent>(found->kind) ||
             std::holds_alternative<session::DelegateHelper>(found->kind))
      default_chat_args(body);
  } else if (query_native) {
    default_native_job_args(body);
  }
  strip_private(body);

  caller.session = std::move(found);
  if (caller.session) {
    caller.agent = "tovra";
  } else if (auto header = headers.get("x-tovra-agent")) {
    caller.agent = std::string(*header);
  }
  std::optional<std::string> client;
  if (auto header = headers.get("x-tovra-client")) client = std::string(*header);
  const bool stamp_native =
      caller.session ? std::holds_alternative<session::NativeJob>(caller.session->kind) : query_native;
  bug_report::stamp(body, caller.agent, client, stamp_native);
  caller.native = !caller.session && query_native;
}

// The blocking part of a request once its body was read: authorisation, then
// the body on the request pool, or on the tool pool when it calls a tool.
void handle(const McpState& state, const std::shared_ptr<net::WorkLane>& requests,
            const std::shared_ptr<net::WorkLane>& tools, const std::shared_ptr<const ToolCaller>& fake_tools,
            Incoming in, std::function<void(Answer)> answer) {
  auto parsed = in.parsed ? std::move(*in.parsed) : json::parse(in.body);
  in.body.clear();
  std::optional<std::chrono::milliseconds> wait;
  if (parsed && is_single_ping(*parsed)) wait = kPingWait;

  Auth auth{Auth::Kind::Busy, std::nullopt};
  try {
    auth = authorized(state, in.headers, wait);
  } catch (...) {
    auth = {Auth::Kind::Busy, std::nullopt};
  }
  if (auth.kind == Auth::Kind::Denied) return answer(plain(http::status::unauthorized, "unauthorized"));
  if (auth.kind == Auth::Kind::Busy) return answer(plain(http::status::service_unavailable, "tovra busy, retry"));
  if (!parsed)
    return answer({http::status::ok, "application/json", json::compact(jsonrpc_error(nullptr, -32700, "parse error"))});

  // Nothing below may leave the client waiting: any failure is the worker's.
  auto worker_failed = [] {
    return Answer{http::status::ok, "application/json",
                  json::compact(jsonrpc_error(nullptr, -32603, "MCP request worker failed"))};
  };
  json::Value body = std::move(*parsed);
  Caller caller;
  const bool query_native = is_native_job(in.uri);
  try {
    prepare_body(body, caller, std::move(auth.session), in.headers, query_native);
  } catch (...) {
    return answer(worker_failed());
  }

  // The activity note never holds up the answer; a header-only "tovra" is not noted.
  if (caller.agent && (caller.session || *caller.agent != "tovra"))
    requests->post([agent = *caller.agent] { note_activity(agent); });

  const bool to_tool_pool = calls_a_tool(body);
  auto dispatch = [state, body = std::move(body), caller = std::move(caller), answer, fake_tools, worker_failed]() {
    Answer out;
    try {
      out = from_rpc(dispatch_request(state, body, caller, fake_tools.get()));
    } catch (...) {
      out = worker_failed();
    }
    answer(std::move(out));
  };
  if (to_tool_pool) {
    tools->post(std::move(dispatch));
  } else {
    dispatch();
  }
}

}  // namespace

void McpServer::Impl::on_head(const SessionPtr& s) {
  const net::Request& req = s->request();
  const std::string_view target(req.target().data(), req.target().size());
  // Routing comes first: nothing of a request to another path or with another
  // method is read or authorised.
  if (target.substr(0, target.find('?')) != "/mcp") return respond(s, {http::status::not_found, {}, {}}, false);
  if (req.method() != http::verb::post) {
    net::Response res{http::status::method_not_allowed, req.version()};
    res.set(http::field::allow, "POST");
    res.keep_alive(false);
    res.prepare_payload();
    return s->send(std::move(res), After::Linger);
  }
  auto too_large = [s] {
    respond(s, plain(http::status::payload_too_large, "request body larger than 2097152 bytes"), false);
  };
  // A body announced larger than the limit is refused before it is sent.
  if (auto length = net::header(req, http::field::content_length)) {
    uint64_t announced = 0;
    auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), announced);
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && announced > kMaxBodyBytes)) return too_large();
  }
  s->read_body([this, s, too_large](beast::error_code ec) {
    if (ec == http::error::body_limit || (!ec && s->request().body().size() > kMaxBodyBytes)) return too_large();
    if (ec) return respond(s, plain(http::status::bad_request, "request body could not be read"), false);
    on_body(s);
  });
}

void McpServer::Impl::on_body(const SessionPtr& s) {
  net::Request& req = s->request();
  Incoming in;
  in.uri = std::string(req.target());
  for (const auto& field : req) in.headers.add(std::string(field.name_string()), std::string(field.value()));
  in.body = std::move(req.body());
  const bool keep_alive = req.keep_alive();
  s->await_answer();
  auto mailbox = server->mailbox();
  // Answers reach the session on the I/O thread; after the server stopped the
  // mailbox drops them.
  auto answer = [weak = std::weak_ptr<net::Session>(s), mailbox, keep_alive](Answer out) {
    mailbox->post([weak, keep_alive, out = std::move(out)]() mutable {
      if (auto self = weak.lock()) respond(self, std::move(out), keep_alive);
    });
  };
  if (in.body.size() <= kLookAtBytes) in.parsed = json::parse(in.body);
  const bool single_ping = in.parsed && *in.parsed && is_single_ping(**in.parsed);
  const auto& lane = single_ping ? pings : requests;
  lane->post([state = state, requests = requests, tools = tools, fake_tools = fake_tools, in = std::move(in),
              answer]() mutable { handle(state, requests, tools, fake_tools, std::move(in), answer); });
}

McpServer::McpServer() : impl_(std::make_shared<Impl>()) {}
McpServer::~McpServer() { stop(); }

size_t McpServer::open_connections() const { return impl_->server ? impl_->server->open_connections() : 0; }

Result<uint16_t> McpServer::start(uint16_t port_hint, std::string token) {
  ServerOptions options;
  options.port_hint = port_hint;
  options.state.token = std::move(token);
  return start(std::move(options));
}

Result<uint16_t> McpServer::start(ServerOptions options) {
  if (impl_->started) return fail(AppError::other("mcp server already started"));
  net::Limits limits;
  // The parser's own limit only stops absurd bodies early: its refusal of a
  // too-long announced length would come before routing and without an
  // answer, so the endpoint checks the limit itself once the head is in.
  limits.body_bytes = 4 * kMaxBodyBytes;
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
  impl_->state = std::move(options.state);
  impl_->listening = options.listening;
  if (options.fake_tools)
    impl_->fake_tools = std::make_shared<const ToolCaller>(
        [fake = std::move(options.fake_tools)](const McpState& state, const json::Value& params,
                                               const std::optional<session::AgentSession>& who) -> ToolOutcome {
          return fake(state, params, who);
        });
  impl_->requests = std::make_shared<net::WorkLane>(std::max<size_t>(1, options.request_threads));
  impl_->tools = std::make_shared<net::WorkLane>(std::max<size_t>(1, options.tool_threads));
  impl_->pings = std::make_shared<net::WorkLane>(2);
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
  // The request pool posts into the tool pool, so it stops first.
  bool requests_done = impl_->pings->stop(kStopGrace);
  requests_done = impl_->requests->stop(kStopGrace) && requests_done;
  bool tools_done = impl_->tools->stop(kStopGrace);
  if (!requests_done || !tools_done) log::warn(kTarget, "mcp: stopping with calls still running");
  if (impl_->listening) impl_->listening->store(false);
}

}  // namespace tovra::mcp
