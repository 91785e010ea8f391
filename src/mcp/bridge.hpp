// The stdio bridge: `tovra --mcp` speaks MCP on its standard input and output
// for an outside agent client, answers the connection methods itself and
// delivers each tool call to this user's running application of this profile,
// starting the application when it is closed. The same request routines serve
// the command-line check and diagnosis, and the desktop application's own
// check that a bridge started from this program would reach it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Set once standard input has ended: forwards that have not sent their
// request give up, and the application is not started any more.
extern std::atomic<bool> CLOSING;

// {"error":{"code":…,"message":…},"id":…,"jsonrpc":"2.0"}
nlohmann::json error_reply(const nlohmann::json& id, int64_t code, const std::string& message);

// The port and token stored by the running application, read-only; none when the
// database is missing or unreadable, or the values are unusable.
std::optional<Creds> read_creds(const std::filesystem::path& data_dir);

// One HTTP exchange with the application's endpoint on 127.0.0.1. The request
// leaves only when the socket that accepted the connection belongs to this
// user: anything else listening on the port is treated as no application.
Outcome post_with_timeout(const Creds& creds, const std::string& agent, const nlohmann::json& message,
                          std::chrono::milliseconds timeout);
inline Outcome post_with_timeout(const Creds& creds, const std::string& agent, const nlohmann::json& message,
                                 int timeout_seconds) {
  return post_with_timeout(creds, agent, message, std::chrono::seconds(timeout_seconds));
}
Outcome probe_within(const Creds& creds, const std::string& agent, std::chrono::milliseconds timeout);
// Whether a ping answer names this profile and bridge protocol 2 (the integer).
bool identity_ok(const nlohmann::json& reply);

// The client label sent as "X-Tovra-Client", when an `initialize` named one.
std::optional<std::string> client_label();
// Keeps the label of an `initialize` request's `params` (absent: nothing changes).
void remember_client(const nlohmann::json* params);

// The waits of one forward. The defaults are the bridge's; tests shorten them.
struct Limits {
  std::chrono::milliseconds first_probe{2'000};
  std::chrono::milliseconds second_probe{8'000};
  std::chrono::milliseconds request{600'000};
  // Waiting for the application after a start, from the beginning of the forward.
  std::chrono::milliseconds launch_wait{45'000};
  std::chrono::milliseconds poll_pause{700};
  std::chrono::milliseconds auth_pause{300};
  std::chrono::milliseconds busy_pause{400};
  // How long the application may stay busy, from its first busy answer.
  std::chrono::milliseconds busy_limit{12'000};
};

// Starts the application's process; an error is the system's text.
using Spawner = std::function<std::expected<void, std::string>()>;
// One line of progress for people (the bridge writes it to standard error).
using Note = std::function<void(const std::string&)>;

// The bridge's profile suffix is empty, so this is the bundle identifier.
std::string profile_name();

// Starts the application unless the bridge is closing or this process started
// it less than 60 whole seconds ago (then it succeeds without starting
// anything); an error is the text for the agent.
std::expected<void, std::string> launch_app(const Spawner& spawn);
std::expected<void, std::string> launch_app();
// Forgets the last start, so the next outage may start the application at once.
void clear_last_launch();
// The program's own executable, run without arguments in a session of its own,
// with its streams on /dev/null; it outlives the bridge.
std::expected<void, std::string> spawn_self();

struct ForwardOptions {
  Limits limits;
  Spawner spawn;  // empty: spawn_self
};

// The whole delivery of one message to the running application; always one
// JSON value to write back (the application's answer or an error reply).
nlohmann::json forward(const std::filesystem::path& data_dir, const std::string& agent, const nlohmann::json& message,
                       const Note& note, const ForwardOptions& options = {});

// The reply for `ping`, `initialize` and `tools/list`; nothing for other methods.
std::optional<nlohmann::json> answer_locally(std::string_view method, const nlohmann::json& id);

// Success when the running application of this profile answers the probe.
std::expected<void, std::string> check_endpoint(const std::string& agent);

// Called by the desktop application with its own data folder: confirms that the
// bridge would use the same folder, then runs `--mcp-check` in a child copy of
// this program and waits for it (7 s at most).
std::expected<void, std::string> check_current_profile(const std::filesystem::path& data_dir,
                                                       const std::string& agent);
// The child part of the above, for a given program and time limit.
std::expected<void, std::string> run_check_child(const std::filesystem::path& program, const std::string& agent,
                                                 std::chrono::milliseconds limit);

// Whether an executable path lies where programs are kept only for the moment:
// macOS translocation, a mounted volume or a temporary folder.
bool is_temporary_location(const std::filesystem::path& path);
// The same with the temporary and runtime folders given (empty: none).
bool is_temporary_location(std::string_view path, std::string_view temp_dir, std::string_view runtime_dir);

// The set-up as a bridge would see it; never fails.
nlohmann::json diagnose();

// Relays MCP messages between standard input/output and the running application; ends the process.
[[noreturn]] void run(const std::string& agent);

}  // namespace tovra::mcp::bridge
