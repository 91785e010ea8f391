#include "agent_chat/service.hpp"

#include "log.hpp"

namespace tovra::agent_chat::service {

Result<void> ChatService::startup() {
  log::warn_once("tovra::agent_chat", "the in-app agent chat is not available yet");
  return {};
}

void ChatService::shutdown_all(const std::string&) {}

void chat_moved(const std::string&, const std::optional<std::string>&) {}

}  // namespace tovra::agent_chat::service
