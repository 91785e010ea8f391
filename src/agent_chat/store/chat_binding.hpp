// What binding a chat to its run's project reads and writes in the control
// database. Every call expects the control-database lock to be held.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/sqlite.hpp"
#include "error.hpp"
#include "json/value.hpp"

namespace tovra::agent_chat::store {

// True when every named table exists.
Result<bool> tables_present(db::Connection& control, const std::vector<std::string_view>& tables);

// True when the run holds the project's control (state ai_owned, owner kind run).
Result<bool> run_owns_project(db::Connection& control, std::string_view project_id, std::string_view run_id);

// The chat was bound: events for the user interface, and the chat the binding replaced.
struct Bound {
  std::vector<json::Value> events;
  std::optional<std::string> replaced_chat_id;
};
// The chat stays global: the project's other chat has an open task.
struct StaysGlobal {
  std::string other_chat_id;
};
struct NothingToDo {};
using BindOutcome = std::variant<Bound, StaysGlobal, NothingToDo>;

// Binds a chat whose scope is still global to the project. Chats are not bound
// to projects in this build yet: the answer is always nothing to do.
Result<BindOutcome> bind_global_chat(db::Connection& control, std::string_view chat_id, std::string_view project_id);

struct ChatRoots {
  std::optional<std::string> project_id;
  std::vector<std::filesystem::path> granted_folders;
};
// The chat's project and granted folders.
Result<ChatRoots> roots(db::Connection& control, std::string_view chat_id);

}  // namespace tovra::agent_chat::store
