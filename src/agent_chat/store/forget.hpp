// Removing a project's agent chats when the project leaves the application.
#pragma once

#include <filesystem>
#include <string>

#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::agent_chat::store {

// Removes every chat of the project with its state folder, its session tokens
// and its rows. The chat store has no project chats yet, so nothing is removed.
Result<void> forget_project(db::Connection& control, const std::filesystem::path& data_dir,
                            const std::string& project_id);

}  // namespace tovra::agent_chat::store
