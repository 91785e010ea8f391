// The stdio bridge's link to the running application: reading its port and token
// from the control database, probing its MCP endpoint, and the command-line
// check and diagnosis built on that probe.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include "version.hpp"

namespace tovra::mcp::bridge {

inline constexpr int64_t kBridgeProtocol = 2;
inline constexpr std::string_view kAppVersion = kVersion;
inline constexpr int kProbeSeconds = 2;
inline constexpr int kErrorCode = -32000;

struct Creds {
  std::string token;  // trimmed, never empty
  uint16_t port = 0;  // 1..65535
};

struct Outcome {
  enum class Kind { Reply, NotRunning, Unauthorized, Busy, NoAnswer };
  Kind kind = Kind::NoAnswer;
  nlohmann::json reply;  // Reply
  std::string detail;    // NoAnswer: why no usable answer came back
};

// {"error":{"code":…,"message":…},"id":…,"jsonrpc":"2.0"}
nlohmann::json error_reply(const nlohmann::json& id, int64_t code, const std::string& message);

// The port and token stored by the running application, read-only; none when the
// database is missing or unreadable, or the values are unusable.
std::optional<Creds> read_creds(const std::filesystem::path& data_dir);

// One HTTP exchange with the application's endpoint on 127.0.0.1.
Outcome post_with_timeout(const Creds& creds, const std::string& agent, const nlohmann::json& message,
                          int timeout_seconds);
Outcome probe_within(const Creds& creds, const std::string& agent, int timeout_seconds);
// Whether a ping answer names this profile and bridge protocol 2 (the integer).
bool identity_ok(const nlohmann::json& reply);

// Success when the running application of this profile answers the probe.
std::expected<void, std::string> check_endpoint(const std::string& agent);

// The set-up as a bridge would see it; never fails.
nlohmann::json diagnose();

// Relays MCP messages between standard input/output and the running application; ends the process.
[[noreturn]] void run(const std::string& agent);

}  // namespace tovra::mcp::bridge
