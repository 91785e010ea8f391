#include "mcp/workflow/tools.hpp"

#include <array>
#include <string_view>

#include "mcp/workflow/bodies.hpp"
#include "mcp/workflow/recover.hpp"
#include "mcp/workflow/submit.hpp"
#include "mcp/workflow/worker.hpp"

namespace tovra::mcp::workflow {
namespace {

// The workflow tools whose bodies are built, and which of them only read.
constexpr std::array<std::string_view, 7> kTools = {"start_run",        "get_run",    "list_activity",
                                                     "get_operation",    "cancel_run", "cancel_operation",
                                                     "retry_operation"};
constexpr std::array<std::string_view, 3> kReadOnly = {"get_run", "list_activity", "get_operation"};

bool handles(std::string_view name) {
  for (auto t : kTools)
    if (t == name) return true;
  return false;
}

bool readonly(std::string_view name) {
  for (auto t : kReadOnly)
    if (t == name) return true;
  return false;
}

Host host_of(const McpState& state) {
  Host host{.control = state.control, .sink = state.sink, .wake_queue = {}};
  if (state.app && state.app->wake_queue) host.wake_queue = state.app->wake_queue;
  return host;
}

// The entry of a workflow tool call: start_run opens a run (bound to the chat
// when an agent calls it), read-only tools answer at once, and every other tool
// becomes a durable operation of its run.
Result<json::Value> call_with_session(const McpState& state, const std::string& name, const json::Value& args,
                                      const dispatch::Session& session) {
  const Host host = host_of(state);
  if (name == "start_run") {
    if (!session) return execute_with_session(host, name, args);
    json::Value bound = TRY(bind_chat_start(args, {session->chat_id, session->granted_folders, session->model}));
    return execute_with_session(host, name, bound);
  }
  if (name == "retry_operation") return with_operation_id(TRY(retry(host, args)));
  if (readonly(name)) return execute_with_session(host, name, args);
  return with_operation_id(TRY(submit_as(host, name, args)));
}

}  // namespace

void register_tools(dispatch::Registry& registry) {
  register_run_bodies();
  registry.add_row({.number = 68,
                    .handles = handles,
                    .arm = dispatch::Arm::Finish,
                    .value = [](dispatch::Call& c) { return call_with_session(c.state, c.name, c.args, c.session); }});
}

}  // namespace tovra::mcp::workflow
