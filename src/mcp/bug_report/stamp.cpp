#include "mcp/bug_report/stamp.hpp"

#include <map>
#include <mutex>

namespace tovra::mcp::bug_report {
namespace {

struct Clients {
  std::mutex mutex;
  std::map<std::string, ClientInfo> by_agent;
};

Clients& clients() {
  static Clients table;
  return table;
}

json::Value member(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto found = v.find(key);
  return found == v.end() ? json::Value(nullptr) : *found;
}

void stamp_one(json::Value& message, const std::optional<std::string>& agent,
               const std::optional<std::string>& client, bool native_job) {
  if (!message.is_object()) return;
  const json::Value method = member(message, "method");
  if (method == "initialize") {
    note_initialize(message, agent.value_or("direct"));
    return;
  }
  if (method != "tools/call") return;
  auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return;
  if (member(*params, "name") != "report_bug") return;
  if (!params->contains("arguments")) (*params)["arguments"] = json::Value::object();
  json::Value& args = (*params)["arguments"];
  if (!args.is_object()) return;
  json::Value detected = json::Value::object();
  detected["agent"] = agent ? json::Value(*agent) : json::Value(nullptr);
  detected["client"] = client ? json::Value(*client) : json::Value(nullptr);
  detected["nativeJob"] = native_job;
  args["__tovra_detected"] = std::move(detected);
}

}  // namespace

void note_initialize(const json::Value& message, const std::string& agent) {
  const json::Value params = member(message, "params");
  const json::Value info = member(params, "clientInfo");
  if (!info.is_object()) return;
  ClientInfo recorded{member(info, "name"), member(info, "version"), member(params, "protocolVersion")};
  Clients& table = clients();
  std::lock_guard lock(table.mutex);
  table.by_agent[agent] = std::move(recorded);
}

std::optional<ClientInfo> client_for(const std::string& agent) {
  Clients& table = clients();
  std::lock_guard lock(table.mutex);
  auto found = table.by_agent.find(agent);
  if (found == table.by_agent.end()) return std::nullopt;
  return found->second;
}

void stamp(json::Value& body, const std::optional<std::string>& agent, const std::optional<std::string>& client,
           bool native_job) {
  if (body.is_array()) {
    for (auto& message : body) stamp_one(message, agent, client, native_job);
    return;
  }
  stamp_one(body, agent, client, native_job);
}

}  // namespace tovra::mcp::bug_report
