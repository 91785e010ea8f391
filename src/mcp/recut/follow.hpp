// The chat recut mode's steps around a tool call: inferring the clip, project
// and revision from the run before the call, remembering what a run opened,
// and its follow-up after the call. The mode's records are not kept yet: it
// infers nothing and adds nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::recut {

struct Inferred {
  // In order; the ones meant as input notes begin with "inputNote: ".
  std::vector<std::string> notes;
  std::optional<std::string> refusal;  // "CLIP_ID_NEEDED: …", "project changed: …"
};
Inferred infer(const McpState& state, const std::string& tool, json::Value& args);

// Remembers that the run opened its project.
void remember_opened(const McpState& state, const std::string& run_id);

// Records what the call opened, pushed or was refused; may add guidance.
void after_call(const McpState& state, const std::string& tool, const json::Value& args, json::Value& reply);

}  // namespace tovra::mcp::recut
