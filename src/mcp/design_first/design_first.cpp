#include "mcp/design_first/design_first.hpp"

#include <nlohmann/json.hpp>

namespace tovra::mcp::design_first {

bool for_chat(const Session& session, const json::Value& params) {
  if (!session || !std::holds_alternative<agent_chat::session::ChatAgent>(session->kind)) return false;
  if (!params.is_object()) return false;
  auto meta = params.find("_meta");
  if (meta == params.end() || !meta->is_object()) return false;
  auto flag = meta->find("tovra_model_call");
  return flag != meta->end() && flag->is_boolean() && flag->get<bool>();
}

bool helped(const std::string&) { return false; }

bool for_external(const Session& session, const json::Value& args) {
  if (session || !args.is_object()) return false;
  auto run = args.find("run_id");
  auto job = args.find("job_id");
  return (run != args.end() && run->is_string()) || (job != args.end() && job->is_string());
}

void deliver(const McpState&, const std::string&, const json::Value&, json::Value&, const std::string&) {}
void deliver_external(const McpState&, const std::string&, const json::Value&, json::Value&) {}
void deliver_beats(const McpState&, const std::string&, const json::Value&, json::Value&,
                   const std::optional<std::string>&) {}

}  // namespace tovra::mcp::design_first
