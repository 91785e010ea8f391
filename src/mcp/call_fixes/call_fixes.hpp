// Repairs of a tool call that come from the run it belongs to: the chat's run,
// project and clip filled in, a run's project, and footage files of a run's
// work folders. Only the run's project is read yet; the chat's run is not
// tracked, so nothing is filled from it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent_chat/session.hpp"
#include "analysis/evidence.hpp"
#include "db/sqlite.hpp"
#include "error.hpp"
#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::call_fixes {

using Session = std::optional<agent_chat::session::AgentSession>;

struct Filled {
  std::vector<std::string> notes;
  std::optional<std::string> started_run;  // the run started or adopted for the call
  std::optional<std::string> refusal;      // "RUN_REQUIRED: …"
};

// For calls of the in-app chat: a blank or wrong `run_id`, a blank `project_id`
// and a blank `clip_id` filled from the chat's run.
Filled fill_from_chat_started(const McpState& state, const Session& session, const std::string& tool,
                              json::Value& args);

// The project recorded in the run (`projectId` of its data); nothing when the
// run is unknown or runs were never stored. The caller holds the
// control-database lock.
Result<std::optional<std::string>> run_project(db::Connection& control, const std::string& run_id);

// Settles one scene's `footage_file` against the footage folder, the analysed
// videos and the work folders of the chat's runs; appends its notes.
void work_footage(json::Value& scene, const std::filesystem::path& footage_folder,
                  const std::vector<analysis::Evidence>& videos, const std::vector<std::string>& runs,
                  std::vector<std::string>& notes);

// The run of the calling chat's active run, or nothing.
std::optional<std::string> chat_run(const McpState& state, const Session& session);

}  // namespace tovra::mcp::call_fixes
