// The MCP endpoint: JSON-RPC over POST "/mcp" on 127.0.0.1, open only to
// callers that name the loopback host and carry the bearer token. It answers
// `ping` and `initialize` itself; other methods are added with `add_method`
// and run on a bounded pool of threads, so a slow method never delays `ping`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "error.hpp"
#include "version.hpp"

namespace tovra::mcp {

inline constexpr std::string_view kServerVersion = kVersion;

// A method's answer: the JSON text of the JSON-RPC `result` (written with
// json::Writer), or an error whose display text becomes the JSON-RPC error
// message. `params` was read with the strict reader's depth limit.
using Method = std::function<Result<std::string>(const nlohmann::json& params)>;

struct ServerOptions {
  uint16_t port_hint = 0;
  std::string token;
  std::string version = std::string(kServerVersion);
  // Called with the bound port before anything is served; a failure closes the
  // listener, so the endpoint never serves on a port nobody could find.
  std::function<Result<void>(uint16_t port)> persist_port;
  // Set true once serving, false when serving stops.
  std::shared_ptr<std::atomic<bool>> listening;
  // Threads that run added methods, and how many calls may wait or run at
  // once before more are answered "busy".
  size_t method_threads = 4;
  size_t max_calls = 64;
  // Connections open at once; 0: derived from the descriptor limit.
  size_t max_connections = 0;
};

class McpServer {
 public:
  McpServer();
  ~McpServer();
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  // Register before `start`.
  void add_method(std::string name, Method method);

  // Binds 127.0.0.1 at the hint (any free port when that one is in use),
  // stores the port through `persist_port`, then serves on a thread of its own.
  // Returns the bound port. Logs the bind, address and storage failures and the
  // "listening" line.
  Result<uint16_t> start(ServerOptions options);
  Result<uint16_t> start(uint16_t port_hint, std::string token);
  // Starts on a thread the server owns once `wait` returns, unless `stop`
  // asked it to end first (`wait` should return when its token is stopped).
  void start_after(std::function<void(std::stop_token)> wait, ServerOptions options);
  // Ends the start thread, stops serving and waits briefly for running methods.
  void stop();

  // Connections open now.
  size_t open_connections() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tovra::mcp
