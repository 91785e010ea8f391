// The first bodies of the workflow tools, found through `execute_with_session`:
// opening a run, reading a run, its activity and an operation, and the cancel
// steps. Submission records the mutating ones before their bodies run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

// Installs the bodies below in the body registry (again: replaces them).
void register_run_bodies();

// The reply with `operation_id` added as a copy of its text `id`, unless it has one.
json::Value with_operation_id(json::Value reply);

// What a chat's agent brings to start_run: the chat, its folders and model.
struct ChatBinding {
  std::string chat_id;
  std::vector<std::filesystem::path> granted_folders;
  std::string model;
};

// The canonical form of an existing path; a missing one is refused with the
// nearest existing folder and its likeliest sub-folders, so the agent can fix it.
Result<std::filesystem::path> existing_path(const std::string& given, const std::string& label);

// Binds start_run's arguments to the chat: every requested root must lie inside
// one of the chat's granted folders (no root: the chat's folders are used).
Result<json::Value> bind_chat_start(json::Value arguments, const ChatBinding& chat);

}  // namespace tovra::mcp::workflow
