// What the tool-call road asks of the workflow runs and their tools: the runs
// of one chat, opening a run's project, the push guard and the record of a
// push, adopting a paused run, and the "workflow://changed" announcement.
// The runs of a chat, paused-run adoption and the announcement are the workflow
// module's own; opening, the push guard and the push record do nothing yet.
#pragma once

#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "error.hpp"
#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::workflow {

// The ids of the runs of the chat that owns `run_id` (newest `startedAt`
// first, then newest row); the run alone when it names no chat or cannot be
// read. The caller holds the control-database lock.
Result<std::vector<std::string>> chat_run_ids(db::Connection& control, std::string_view run_id);

struct Opened {
  std::optional<std::string> note;     // "opened project {id} for this run (…)"
  std::optional<std::string> refusal;  // "… poll and retry (no user action is needed)."
};
// Opens the run's project when the call needs it open and it is not.
Opened auto_open(const McpState& state, const std::string& tool, const json::Value& args);

// Binds the chat's paused run to its new agent task.
Result<void> adopt_paused_run(db::Connection& control, std::string_view chat_id, std::string_view task_id,
                              std::string_view run_id);

// Whatever the push guard holds until the tool has returned (empty: nothing).
using PushLock = std::any;
// Refuses the push, or lets it go on with a lock held until the tool returns.
Result<PushLock> guard_push(const McpState& state, const json::Value& args);
// Records a successful content push against the project's live run.
void observe_push(const McpState& state, const std::string& tool, const json::Value& args);

// Announces "workflow://changed" to the user interface.
void emit(const McpState& state);

}  // namespace tovra::mcp::workflow
