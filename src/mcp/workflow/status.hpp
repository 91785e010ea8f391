// Reading an operation as an agent sees it (with the silence watchdog), the
// final status of an ended operation, and the failure texts that point at the
// machine rather than at the request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

// Silence after which a running operation is stamped stalled.
inline constexpr int64_t kStallMs = 660000;

inline constexpr const char* kStallNext =
    "🚨⚠️ Stalled: this step showed no progress for several minutes, so Tovra stopped it. Stop polling. Tell the user "
    "now (start the message with 🚨⚠️), run diagnose_environment and report the likely causes it shows, then "
    "retry_operation once with a new idempotency_key. If all_clear is true or it stalls again, say it looks like a "
    "Tovra problem: build that step yourself (run_command in Tovra's chat, else your own shell; look at it with "
    "get_render_frames path) and bring the result back, and offer report_bug (ask first).";
inline constexpr const char* kFailedNext =
    "🚨⚠️ This step failed. Tell the user now (start the message with 🚨⚠️), run diagnose_environment and match the "
    "error to the likely causes it shows (ERROR PLAYBOOK in list_tovra_skills), fix what you can, then "
    "retry_operation once. If all_clear is true or it fails again, say it looks like a Tovra problem: build that "
    "step yourself (run_command in Tovra's chat, else your own shell; look at it with get_render_frames path) and "
    "bring the result back, and offer report_bug (ask first).";

// The stored operation record of the run; not found names where the id belongs.
Result<json::Value> operation_locked(const Locked& lock, const std::string& run_id, const std::string& operation_id);
Result<json::Value> operation(const Host& host, const std::string& run_id, const std::string& operation_id);

// One read for get_operation: the watchdog, then the reply keys.
Result<json::Value> poll_operation(const Host& host, const std::string& run_id, const std::string& operation_id);
// As `poll_operation` with "now" given (the watchdog's clock).
Result<json::Value> poll_operation_at(const Host& host, const std::string& run_id, const std::string& operation_id,
                                      int64_t now_ms);

// succeeded, failed, stalled, cancelled or waiting_for_input.
const char* operation_status(const std::optional<std::string>& error, bool stalled);

// Ids of live operations, and "operation id" labels of stalled ones (finish_run left out).
std::pair<std::vector<std::string>, std::vector<std::string>> live_and_stalled(const std::vector<json::Value>& ops);

// Whether a failure text names a cause outside the request.
bool environment_failure(std::string_view text);

}  // namespace tovra::mcp::workflow
