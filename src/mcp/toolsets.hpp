// The toolsets: which tool definitions each kind of caller is offered, in
// which order, and the few rewrites of a definition per toolset. Each call
// builds its list anew from the registered definitions and the switches.
#pragma once

#include "json/value.hpp"
#include "mcp/tool_registry.hpp"

namespace tovra::mcp::toolsets {

// Native jobs of an outside coding-agent tool; the base of every other list.
json::Value ordinary(const dispatch::Registry& registry);
// The in-app chat's agent.
json::Value chat(const dispatch::Registry& registry);
// Outside agent clients (and the stdio bridge).
json::Value external(const dispatch::Registry& registry);
// Native jobs of the built-in agent.
json::Value native_job(const dispatch::Registry& registry);
// By the kind of the agent session.
json::Value for_session(const dispatch::Registry& registry, const agent_chat::session::AgentSession& session);

// The two definitions given here in full.
json::Value get_tovra_runtime_definition();
json::Value get_screen_actions_definition();

// The rewrites, each on a whole list, in place.
void add_edit_rule(json::Value& list);
void export_wording(json::Value& list);
void local_hearing(json::Value& list);
void edit_review_wording(json::Value& list);
void evidence_wording(json::Value& list);
void render_compatibility(json::Value& list);
void drop_job_tools(json::Value& list);
void paid_ai_consent(json::Value& list);

}  // namespace tovra::mcp::toolsets
