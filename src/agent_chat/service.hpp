// The in-app chat with the built-in agent. Chats are not built yet: the
// service starts and stops cleanly and runs no agent process.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "error.hpp"
#include "version.hpp"

namespace tovra::agent_chat::service {

struct ChatDeps {
  std::filesystem::path data_dir;
  std::filesystem::path node;
  std::filesystem::path script;
  std::string version = std::string(kVersion);
  int turn_timeout_secs = 120;
  int max_parallel = 3;
};

class ChatService {
 public:
  explicit ChatService(ChatDeps deps) : deps_(std::move(deps)) {}
  Result<void> startup();
  // Stops every running agent process of the chats; none run in this build.
  void shutdown_all(const std::string& reason);

 private:
  ChatDeps deps_;
};

// Tells the running chat services that a chat moved to a project (and which
// chat it replaced); returns at once and never fails. No chat service runs
// agent turns in this build, so there is nobody to tell yet.
void chat_moved(const std::string& chat_id, const std::optional<std::string>& replaced_chat_id);

}  // namespace tovra::agent_chat::service
