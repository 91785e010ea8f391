// The one road of a "tools/call" to the dispatcher and back: the arguments
// agents most often get wrong are repaired first (shortened ids, reversed
// ranges, a missing revision), a few calls that cannot be right are refused,
// and what was changed is told to the agent in notes on the reply.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "mcp/draft_fill/pending.hpp"
#include "mcp/tool_registry.hpp"

namespace tovra::mcp::chain {

struct Options {
  // How long a call that reads drafted card texts waits for their redraft.
  std::chrono::milliseconds redraft_limit{60000};
  // The pending-redraft map; the process's own when unset.
  draft_fill::PendingMap* pending = nullptr;
  // The monotonic clock of the after-call hook timer; the steady clock when unset.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// Measures the after-call hooks one after another: a hook that took more than
// 500 ms is logged ("tool {tool}: after-call hook {label} {ms} ms").
class HookTimer {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  HookTimer(std::string tool, Clock clock);
  // Ends the hook just run; true when it was logged as slow.
  bool lap(std::string_view label);

 private:
  std::string tool_;
  Clock clock_;
  std::chrono::steady_clock::time_point mark_;
};

ToolOutcome call(const dispatch::Registry& registry, const McpState& state, const json::Value& params,
                 const dispatch::Session& session, const Options& options);

// The refusal of an identifier of another kind, or nothing.
std::optional<std::string> id_kind_mismatch(const json::Value& args);

}  // namespace tovra::mcp::chain
