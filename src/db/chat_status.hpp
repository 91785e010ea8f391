// Where an agent chat stands (`agent_chats.status`); stored by its wire name.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "json/enum_names.hpp"

namespace tovra::db {

enum class ChatStatus { Idle, Running, WaitingUser, WaitingTool, Stopped, Interrupted };

}  // namespace tovra::db

template <>
struct tovra::json::EnumNames<tovra::db::ChatStatus> {
  static constexpr std::array<std::string_view, 6> names{"idle",    "running", "waiting_user",
                                                         "waiting_tool", "stopped", "interrupted"};
};

namespace tovra::db {

// A chat that is answering or waiting on a tool is at work; a stored text
// that names no status is not.
inline bool chat_at_work(std::string_view stored) {
  const auto status = json::enum_named<ChatStatus>(stored);
  return status == ChatStatus::Running || status == ChatStatus::WaitingTool;
}

}  // namespace tovra::db
