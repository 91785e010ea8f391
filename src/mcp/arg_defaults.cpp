#include "mcp/arg_defaults.hpp"

#include <string_view>
#include <utility>

namespace tovra::mcp {
namespace {

void fill(json::Value& message, bool phrases) {
  if (message.is_array()) {
    for (auto& element : message) fill(element, phrases);
    return;
  }
  if (!message.is_object()) return;
  auto method = message.find("method");
  if (method == message.end() || *method != "tools/call") return;
  auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return;
  auto name = params->find("name");
  if (name == params->end() || *name != "get_asset_evidence") return;
  if (!params->contains("arguments")) (*params)["arguments"] = json::Value::object();
  json::Value& args = (*params)["arguments"];
  if (!args.is_object()) return;
  if (!args.contains("transcript_format")) args["transcript_format"] = "compact";
  if (phrases && !args.contains("include_phrases")) args["include_phrases"] = true;
}

}  // namespace

void default_chat_args(json::Value& message) { fill(message, true); }
void default_native_job_args(json::Value& message) { fill(message, false); }

}  // namespace tovra::mcp
