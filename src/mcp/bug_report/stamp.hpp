// What a bug report needs to know of its caller, taken from the request before
// any tool runs: the client each agent introduced itself as at "initialize",
// and, inside a report_bug call, who is calling.
#pragma once

#include <optional>
#include <string>

#include "json/value.hpp"

namespace tovra::mcp::bug_report {

// The client an agent named at "initialize".
struct ClientInfo {
  json::Value name;
  json::Value version;
  json::Value protocol_version;
};

// Records `initialize`'s clientInfo (under the agent name, "direct" without
// one) and sets "__tovra_detected" in the arguments of every report_bug call.
void stamp(json::Value& body, const std::optional<std::string>& agent, const std::optional<std::string>& client,
           bool native_job);

// Records one initialize message's clientInfo; a message without one records nothing.
void note_initialize(const json::Value& message, const std::string& agent);

// The client recorded for an agent ("direct" for callers without a name).
std::optional<ClientInfo> client_for(const std::string& agent);

}  // namespace tovra::mcp::bug_report
