// The MCP endpoint: JSON-RPC over POST "/mcp" on 127.0.0.1, open only to
// callers that name the loopback host and carry the bearer token. It answers
// `ping` and `initialize`; other methods are added with `add_method`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "version.hpp"

namespace tovra::mcp {

inline constexpr std::string_view kServerVersion = kVersion;

// A method's answer: the JSON-RPC `result`, or an error whose display text
// becomes the JSON-RPC error message.
using Method = std::function<Result<nlohmann::ordered_json>(const nlohmann::json& params)>;

struct ServerOptions {
  uint16_t port_hint = 0;
  std::string token;
  std::string version = std::string(kServerVersion);
  // Called with the bound port before anything is served; a failure closes the
  // listener, so the endpoint never serves on a port nobody could find.
  std::function<Result<void>(uint16_t port)> persist_port;
  // Set true once serving, false if serving stops with an error.
  std::shared_ptr<std::atomic<bool>> listening;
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
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// Answers one JSON-RPC request body: the reply body, or nothing for a notification.
std::optional<std::string> answer_jsonrpc(std::string_view body, const std::string& version,
                                          const std::map<std::string, Method, std::less<>>& methods);

}  // namespace tovra::mcp
