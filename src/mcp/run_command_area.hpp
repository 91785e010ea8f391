// Which owner a file-using call acts for (a workflow run or a native AI job)
// and the folders it may use: the owner's work folder inside the project's
// "Tovra" folder, and the project files it must never change. The command
// runner and the file tools build on this answer; get_tovra_runtime uses it to
// find the run's work folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent_chat/session.hpp"
#include "db/sqlite.hpp"
#include "error.hpp"
#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::run_command {

namespace fs = std::filesystem;
using Session = std::optional<agent_chat::session::AgentSession>;

struct Scope {
  std::string id;                        // the run or job id; the work folder is named after it
  fs::path project_dir;                  // the canonical folder, joined with "Tovra"
  std::vector<fs::path> roots;           // canonical, in the order given
  std::vector<fs::path> protected_paths;  // project database files and the analysis folder
};

struct FileArea {
  fs::path work_dir;
  fs::path project_dir;
  std::vector<fs::path> protected_paths;
};

// The path with links and relative parts resolved, or unchanged when that fails.
fs::path real(const fs::path& path);
Scope scope_at(const std::string& id, const fs::path& folder, const std::vector<fs::path>& roots);
// A workflow run's scope; the caller holds the control-database lock.
Result<Scope> run_scope(db::Connection& control, const std::string& run_id, const json::Value& run);
// Creates `project_dir`/work/{id} with its ".tovra/bin" and ".tovra/tmp"; the real work folder.
Result<fs::path> prepare_work_dir(const Scope& scope);

// The owner's area for a call of `tool`, from the session and `run_id`.
Result<FileArea> file_area(const McpState& state, const json::Value& args, const Session& session,
                           const std::string& tool);

}  // namespace tovra::mcp::run_command
