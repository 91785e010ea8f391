#include "mcp/project_tools/tools.hpp"

#include <nlohmann/json.hpp>

#include "json/write.hpp"
#include "mcp/call_fixes/call_fixes.hpp"
#include "mcp/reply_order.hpp"
#include "mcp/results.hpp"
#include "mcp/revision.hpp"
#include "mcp/routines.hpp"
#include "mcp/run_command_area.hpp"
#include "mcp/project_tools/project_tools.hpp"
#include "mcp/toolsets.hpp"
#include "text/utf8.hpp"
#include "video_runtime/runtime.hpp"

namespace tovra::mcp::project_tools {
namespace {

using dispatch::Arm;
using dispatch::Call;
using dispatch::Place;
using dispatch::Section;

// The runtime's readiness, answered by the dispatcher itself. When the call
// names a run (or the chat has one), the animation libraries are copied into
// the run's work folder and the status points at those copies.
json::Value runtime_result(Call& call) {
  video_runtime::Folders folders;
  if (call.state.app) folders.root = call.state.app->resource_dir / "video-runtime";
  json::Value status = video_runtime::status(folders);
  std::optional<std::string> run_id;
  if (call.args.is_object())
    if (auto it = call.args.find("run_id"); it != call.args.end() && it->is_string() &&
                                            !text::is_blank(it->get_ref<const std::string&>()))
      run_id = it->get<std::string>();
  if (!run_id) run_id = call_fixes::chat_run(call.state, call.session);
  const json::Value area_args = {{"run_id", run_id ? json::Value(*run_id) : json::Value(nullptr)}};
  if (auto area = run_command::file_area(call.state, area_args, call.session, "get_tovra_runtime"))
    video_runtime::gsap_into(status, area->work_dir, folders.root);
  json::Value content = json::Value::array();
  content.push_back({{"text", json::compact(status)}, {"type", "text"}});
  return {{"content", std::move(content)}, {"structuredContent", std::move(status)}};
}

}  // namespace

void register_tools(dispatch::Registry& registry) {
  registry.add_definition(Place{Section::Ordinary, 1, 0}, handshake_definition);
  registry.add_definition(Place{Section::Ordinary, 1, 1}, list_projects_definition);
  registry.add_definition(Place{Section::Ordinary, 1, 2}, get_project_definition);
  registry.add_definition(Place{Section::Ordinary, 12, 0}, toolsets::get_tovra_runtime_definition);

  registry.add_row({.number = 46, .names = {"get_tovra_runtime"}, .arm = Arm::Own, .result = runtime_result});
  registry.add_row({.number = 52,
                    .names = {"handshake"},
                    .arm = Arm::Finish,
                    .value = [](Call& c) { return handshake(*c.state.control, c.state.version, c.args); }});
  registry.add_row({.number = 53,
                    .names = {"get_project"},
                    .arm = Arm::Finish,
                    .value = [](Call& c) {
                      const McpState& state = c.state;
                      return get_project([&](std::string_view id) { return project_conn(state, id); }, c.args);
                    }});
  registry.add_row({.number = 55,
                    .names = {"list_projects"},
                    .arm = Arm::Finish,
                    .value = [](Call& c) { return list_projects(*c.state.control, c.args); }});
}

}  // namespace tovra::mcp::project_tools
