#include "mcp/call_fixes/call_fixes.hpp"

#include "agent_chat/store/chat_binding.hpp"

namespace tovra::mcp::call_fixes {

Filled fill_from_chat_started(const McpState&, const Session&, const std::string&, json::Value&) { return {}; }

Result<std::optional<std::string>> run_project(db::Connection& control, const std::string& run_id) {
  if (!TRY(agent_chat::store::tables_present(control, {"workflow_runs"}))) return std::optional<std::string>();
  auto row = TRY(control.query_optional("SELECT json_extract(data,'$.projectId') FROM workflow_runs WHERE id=?1",
                                        [](db::Statement& s) { return s.opt_text(0); }, run_id));
  return row ? *row : std::nullopt;
}

void work_footage(json::Value&, const std::filesystem::path&, const std::vector<analysis::Evidence>&,
                  const std::vector<std::string>&, std::vector<std::string>&) {}

std::optional<std::string> chat_run(const McpState&, const Session&) { return std::nullopt; }

}  // namespace tovra::mcp::call_fixes
