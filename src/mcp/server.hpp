// The MCP endpoint: JSON-RPC 2.0 over POST "/mcp" on 127.0.0.1. Routing comes
// before anything else (other paths 404, other methods 405 with Allow "POST"),
// then the body (at most 2 MiB), then authorisation and dispatch, both off the
// I/O thread: authorisation and bodies without a tool call on the request
// pool, bodies with a tool call on the tool pool, which is sized for calls of
// many minutes, and a single ping on two threads of its own. A body of pings
// therefore never waits for a tool thread, and a single ping never queues
// behind requests that wait for the control database.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "error.hpp"
#include "agent_chat/session.hpp"
#include "json/value.hpp"
#include "mcp/state.hpp"
#include "version.hpp"

namespace tovra::mcp {

inline constexpr std::string_view kServerVersion = kVersion;
// The largest body read; one byte more is answered 413.
inline constexpr uint64_t kMaxBodyBytes = 2'097'152;

struct ServerOptions {
  uint16_t port_hint = 0;
  McpState state;
  // Called with the bound port before anything is served; a failure closes the
  // listener, so the endpoint never serves on a port nobody could find.
  std::function<Result<void>(uint16_t port)> persist_port;
  // Set true once serving, false when serving stops.
  std::shared_ptr<std::atomic<bool>> listening;
  // Threads that authorise requests and answer bodies without a tool call.
  size_t request_threads = 8;
  // Threads that run bodies with a tool call; a call may last ten minutes.
  size_t tool_threads = 32;
  // Connections open at once; 0: derived from the descriptor limit.
  size_t max_connections = 0;
  // Runs tool calls instead of the tool-call seam; empty: the seam.
  std::function<json::Value(const McpState&, const json::Value& params,
                            const std::optional<agent_chat::session::AgentSession>&)>
      fake_tools;
};

class McpServer {
 public:
  McpServer();
  ~McpServer();
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  // Binds 127.0.0.1 at the hint (any free port when that one is in use),
  // stores the port through `persist_port`, then serves on a thread of its own.
  // Returns the bound port. Logs the bind, address and storage failures and the
  // "listening" line.
  Result<uint16_t> start(ServerOptions options);
  // A server without a control database, authorising with `token` alone.
  Result<uint16_t> start(uint16_t port_hint, std::string token);
  // Starts on a thread the server owns once `wait` returns, unless `stop`
  // asked it to end first (`wait` should return when its token is stopped).
  void start_after(std::function<void(std::stop_token)> wait, ServerOptions options);
  // Ends the start thread, stops serving and waits briefly for running calls.
  void stop();

  // Connections open now.
  size_t open_connections() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tovra::mcp
