// An MCP state over real temporary databases and a tool registry holding the
// application's tools plus whatever fake rows a test adds, called in process.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "../support/pc_fixture.hpp"
#include "../support/recording_sink.hpp"
#include "../support/result.hpp"
#include "app/tool_doors.hpp"
#include "db/registry.hpp"
#include "json/write.hpp"
#include "mcp/tool_chain.hpp"
#include "mcp/tool_call.hpp"

namespace tovra::test {

using agent_chat::session::AgentSession;

struct McpFixture {
  ControlFixture control_rows;  // a connection of the test's own, for setting rows up
  std::shared_ptr<mcp::dispatch::Registry> registry = std::make_shared<mcp::dispatch::Registry>();
  mcp::McpState state;
  mcp::chain::Options options;

  McpFixture() {
    auto control = std::make_shared<db::ControlDb>(ok(db::open_control(control_rows.dir.path() / "control.sqlite3")));
    auto app = std::make_shared<const mcp::AppHandle>(
        mcp::AppHandle{control_rows.dir.path() / "resources", control_rows.dir.path(), nullptr});
    state = mcp::McpState{control, "token", "0.4.0", std::make_shared<RecordingSink>(), app};
    app::register_mcp_tools(*registry);
  }

  // A registered project with its database; returns the footage folder.
  std::filesystem::path add_project(const std::string& id, const std::string& name = "Project") {
    const auto folder = control_rows.dir.path() / ("footage-" + id);
    const auto db_path = folder / "Tovra" / "project.sqlite3";
    make_project_db(db_path, id);
    ok(db::control::registry_upsert(control_rows.conn, id, db_path.string(), folder.string(), name));
    return db_path;
  }

  void exec_project(const std::string& id, const std::string& sql) {
    auto c = ok(db::open_project(control_rows.dir.path() / ("footage-" + id) / "Tovra" / "project.sqlite3"));
    ok(c.exec(sql));
  }

  mcp::ToolOutcome call(const std::string& name, const nlohmann::json& args,
                        const std::optional<AgentSession>& session = std::nullopt) {
    nlohmann::json params = {{"name", name}, {"arguments", args}};
    return mcp::chain::call(*registry, state, params, session, options);
  }
  mcp::ToolOutcome call_params(const nlohmann::json& params, const std::optional<AgentSession>& session = std::nullopt) {
    return mcp::chain::call(*registry, state, params, session, options);
  }
};

// The tool result of an outcome (a JSON-RPC failure fails the test).
inline nlohmann::json result_of(const mcp::ToolOutcome& outcome) {
  if (const auto* failure = std::get_if<mcp::JsonRpcFailure>(&outcome)) {
    ADD_FAILURE() << "JSON-RPC error " << failure->code << ": " << failure->message;
    return nullptr;
  }
  return std::get<nlohmann::json>(outcome);
}

// The first text item of a tool result.
inline std::string text_of(const mcp::ToolOutcome& outcome) {
  auto r = result_of(outcome);
  if (!r.is_object() || !r.contains("content") || r["content"].empty()) return "";
  return r["content"][0].value("text", "");
}

inline bool is_error(const mcp::ToolOutcome& outcome) { return result_of(outcome).value("isError", false); }

inline AgentSession chat_session(const std::string& chat_id = "ch1") {
  AgentSession s;
  s.chat_id = chat_id;
  s.kind = agent_chat::session::ChatAgent{};
  return s;
}

inline AgentSession native_session(const std::string& job_id) {
  AgentSession s;
  s.chat_id = "job-chat";
  s.kind = agent_chat::session::NativeJob{job_id};
  return s;
}

inline AgentSession delegate_session(const std::string& task_id, bool build,
                                     std::optional<std::string> run_id = std::nullopt,
                                     const std::string& chat_id = "ch1") {
  AgentSession s;
  s.chat_id = chat_id;
  s.kind = agent_chat::session::DelegateHelper{task_id, "dg_0000000000000001", std::move(run_id), build};
  return s;
}

}  // namespace tovra::test
