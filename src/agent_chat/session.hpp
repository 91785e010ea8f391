// Live agent sessions: each agent process the application starts (the chat's
// agent, a native job's agent, motion, design and delegate helpers) gets a
// bearer token of its own; the MCP endpoint looks the token up here to learn
// who is calling. Tokens are kept only as their SHA-256, never in the clear.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovra::agent_chat::session {

struct ChatAgent {};
struct NativeJob {
  std::string job_id;
};
struct MotionHelper {
  std::string motion_job_id;
};
struct DesignHelper {
  std::string design_job_id;
};
struct DelegateHelper {
  std::string parent_task_id;
  std::string delegate_id;
  std::optional<std::string> run_id;
  bool build = false;
};

// Five kinds, in this order.
using SessionKind = std::variant<ChatAgent, NativeJob, MotionHelper, DesignHelper, DelegateHelper>;

struct AgentSession {
  std::string chat_id;
  std::optional<std::string> project_id;
  std::vector<std::filesystem::path> granted_folders;
  SessionKind kind;
  std::string model;
  // SHA-256 hex of the MCP token that was current when the session was minted.
  std::string mcp_token_fingerprint;
};

// Lower-case hexadecimal SHA-256 of `text` (64 characters).
std::string token_fingerprint(std::string_view text);

// The process-wide table of live session tokens, behind one lock.
class SessionRegistry {
 public:
  static SessionRegistry& global();

  // A copy of the session stored under the token, or nothing.
  std::optional<AgentSession> lookup(std::string_view token) const;
  // "kas_" + URL-safe base64 (no padding) of 32 random bytes; stores a copy.
  std::string mint(const AgentSession& session);
  // Sets project and granted folders on every live session of the chat.
  void update_chat(std::string_view chat_id, const std::optional<std::string>& project_id,
                   const std::vector<std::filesystem::path>& granted_folders);
  // Removes every token of the chat.
  void revoke_chat(std::string_view chat_id);
  // Removes the delegate helper sessions of one delegate.
  void close_delegate_session(std::string_view delegate_id);
  // Removes, under the lock, every session the test holds for; returns how many.
  size_t revoke_where(const std::function<bool(const AgentSession&)>& test);

  SessionRegistry() = default;
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

 private:
  struct Table;
  Table& table() const;
};

}  // namespace tovra::agent_chat::session
