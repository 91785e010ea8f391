#include "mcp/delegate/tools.hpp"

#include <nlohmann/json.hpp>

#include "json/write.hpp"
#include "mcp/delegate/delegate.hpp"
#include "mcp/reply_order.hpp"
#include "mcp/results.hpp"
#include "mcp/revision.hpp"
#include "mcp/routines.hpp"
#include "mcp/toolsets.hpp"

namespace tovra::mcp::delegate {
namespace {

using dispatch::Arm;
using dispatch::Call;

json::Value answer(const Result<json::Value>& reply) {
  if (!reply) return error_result(reply.error().display());
  json::Value content = json::Value::array();
  content.push_back({{"text", json::compact(*reply)}, {"type", "text"}});
  return {{"content", std::move(content)}, {"structuredContent", *reply}};
}

}  // namespace

void register_tools(dispatch::Registry& registry) {
  registry.add_row({.number = 2,
                    .names = {"open_delegate_session"},
                    .arm = Arm::Own,
                    .result = [](Call& c) {
                      return answer(open_session(*c.state.control, c.args, c.session, toolsets::chat(c.registry)));
                    }});
  registry.add_row({.number = 3,
                    .names = {"close_delegate_session"},
                    .arm = Arm::Own,
                    .result = [](Call& c) { return answer(close_session(c.args, c.session)); }});
}

}  // namespace tovra::mcp::delegate
