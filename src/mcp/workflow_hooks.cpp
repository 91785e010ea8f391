#include "mcp/workflow_hooks.hpp"

#include "agent_chat/store/chat_binding.hpp"

namespace tovra::mcp::workflow {

Result<std::vector<std::string>> chat_run_ids(db::Connection& control, std::string_view run_id) {
  if (!TRY(agent_chat::store::tables_present(control, {"workflow_runs"}))) return std::vector<std::string>{};
  return control.query_all(
      "SELECT r.id FROM workflow_runs r, (SELECT json_extract(data,'$.chatId') AS chat FROM workflow_runs WHERE "
      "id=?1) o WHERE o.chat IS NOT NULL AND json_extract(r.data,'$.chatId')=o.chat ORDER BY "
      "json_extract(r.data,'$.startedAt') DESC, r.rowid DESC",
      [](db::Statement& s) { return s.text(0); }, std::string(run_id));
}

Opened auto_open(const McpState&, const std::string&, const json::Value&) { return {}; }

Result<void> adopt_paused_run(db::Connection&, std::string_view, std::string_view, std::string_view) { return {}; }

Result<PushLock> guard_push(const McpState&, const json::Value&) { return PushLock{}; }

void observe_push(const McpState&, const std::string&, const json::Value&) {}

void emit(const McpState&) {}

}  // namespace tovra::mcp::workflow
