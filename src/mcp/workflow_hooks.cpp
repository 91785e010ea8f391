#include "mcp/workflow_hooks.hpp"

#include "mcp/state.hpp"
#include "mcp/workflow/chat_runs.hpp"
#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

Result<std::vector<std::string>> chat_run_ids(db::Connection& control, std::string_view run_id) {
  const Locked lock = LockAccess::make(control);
  return chat_run_ids(lock, std::string(run_id));
}

Opened auto_open(const McpState&, const std::string&, const json::Value&) { return {}; }

Result<void> adopt_paused_run(db::Connection& control, std::string_view chat_id, std::string_view task_id,
                              std::string_view run_id) {
  const Locked lock = LockAccess::make(control);
  TRY(adopt_paused_run(lock, std::string(chat_id), std::string(task_id), std::string(run_id)));
  return {};
}

Result<PushLock> guard_push(const McpState&, const json::Value&) { return PushLock{}; }

void observe_push(const McpState&, const std::string&, const json::Value&) {}

void emit(const McpState& state) {
  if (state.control) emit(Host{.control = state.control, .sink = state.sink, .wake_queue = {}});
}

}  // namespace tovra::mcp::workflow
