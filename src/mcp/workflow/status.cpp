#include "mcp/workflow/status.hpp"

#include <algorithm>

#include "mcp/guards/user_cancel.hpp"
#include "mcp/workflow/cancel.hpp"

namespace tovra::mcp::workflow {

Result<json::Value> operation_locked(const Locked& lock, const std::string& run_id, const std::string& operation_id) {
  TRY(ensure_tables(lock));
  auto row = TRY(lock.conn().query_optional("SELECT data FROM workflow_operations WHERE id=?1 AND run_id=?2",
                                            [](db::Statement& s) { return s.text(0); }, operation_id, run_id));
  if (row) return parse(*row);
  auto owner = TRY(lock.conn().query_optional("SELECT run_id FROM workflow_operations WHERE id=?1",
                                              [](db::Statement& s) { return s.text(0); }, operation_id));
  std::string where = owner ? "it belongs to run " + *owner + ", not to this run"
                            : "no run on this machine has such an operation";
  return fail(AppError::not_found("workflow operation operation_id=" + operation_id + " in run_id=" + run_id + " (" +
                                  where + "; get_run lists this run's operations)"));
}

Result<json::Value> operation(const Host& host, const std::string& run_id, const std::string& operation_id) {
  return locked(*host.control, [&](const Locked& l) { return operation_locked(l, run_id, operation_id); });
}

Result<json::Value> poll_operation(const Host& host, const std::string& run_id, const std::string& operation_id) {
  return poll_operation_at(host, run_id, operation_id, now());
}

namespace {

void drop_output_next(json::Value& record) {
  auto it = record.find("output");
  if (it == record.end())
    record["output"] = nullptr;
  else if (it->is_object())
    it->erase("next");
}

}  // namespace

Result<json::Value> poll_operation_at(const Host& host, const std::string& run_id, const std::string& operation_id,
                                      int64_t now_ms) {
  TRY(locked(*host.control, [&](const Locked& l) -> Result<void> {
    TRY(ensure_tables(l));
    TRY(l.conn().execute(
        "UPDATE workflow_operations SET data=json_set(data,'$.stalledAt',json(?5)) WHERE id=?1 AND run_id=?2 AND "
        "json_extract(data,'$.status')='running' AND json_extract(data,'$.stalledAt') IS NULL AND "
        "json_extract(data,'$.lastProgressAt') IS NOT NULL AND ?3-json_extract(data,'$.lastProgressAt')>=?4",
        operation_id, run_id, now_ms, kStallMs, number_text(now_ms)));
    return {};
  }));
  json::Value record = TRY(operation(host, run_id, operation_id));
  std::string status = text_member(record, "status").value_or("");
  if (status == "running" && present(record, "stalledAt")) {
    TRY(cancel_operation(host, run_id, operation_id));
    record = TRY(operation(host, run_id, operation_id));
    status = text_member(record, "status").value_or("");
    if (status == "running") {
      status = "stalled";
      record["status"] = status;
    }
  }
  if (status == "running" || status == "stalled") {
    auto last = record.contains("lastProgressAt") ? json::as_i64(record["lastProgressAt"]) : std::nullopt;
    if (last) {
      record["last_progress_at_ms"] = *last;
      // Saturating: a clock far off either way never wraps.
      int64_t silent = 0;
      if (__builtin_sub_overflow(now_ms, *last, &silent)) silent = *last < 0 ? INT64_MAX : 0;
      record["silent_ms"] = std::max<int64_t>(silent, 0);
    }
  }
  if (status == "stalled") {
    record["retryable"] = true;
    record["next"] = kStallNext;
    drop_output_next(record);
  }
  user_cancel::annotate(record);
  if (text_member(record, "status").value_or("") == "failed") {
    const std::string error = text_member(record, "error").value_or("");
    if (environment_failure(error)) record["next"] = kFailedNext;
    drop_output_next(record);
  }
  return record;
}

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// `code` stands as a code: at the start or after ": " or " · ", followed by the end or " · ".
bool has_code(std::string_view text, std::string_view code) {
  static constexpr std::string_view sep = " · ";
  for (size_t pos = text.find(code); pos != std::string_view::npos; pos = text.find(code, pos + 1)) {
    const bool start = pos == 0 || (pos >= 2 && text.substr(pos - 2, 2) == ": ") ||
                       (pos >= sep.size() && text.substr(pos - sep.size(), sep.size()) == sep);
    const auto rest = text.substr(pos + code.size());
    if (start && (rest.empty() || starts_with(rest, sep))) return true;
  }
  return false;
}

}  // namespace

const char* operation_status(const std::optional<std::string>& error, bool stalled) {
  if (!error) return "succeeded";
  std::string_view text = *error;
  if (starts_with(text, "invalid: ")) text.remove_prefix(9);
  if (!starts_with(text, "SOURCE_UNREADABLE") && !starts_with(text, "MEDIA_TOOL_CRASHED") &&
      !starts_with(text, "CONTACT_SHEET_TIME_MISMATCH")) {
    if (starts_with(text, "อ่านไฟล์ไม่สำเร็จ: ถอดเสียงในเครื่องค้างที่ไฟล์ ")) return "stalled";
    for (const char* code : {"SIDECAR_STALLED", "WHISPER_STALLED", "LIVENESS_STALLED"})
      if (has_code(text, code)) return "stalled";
  }
  const std::string_view whole = *error;
  if (contains(whole, "WORKFLOW_CANCELLED")) return stalled ? "stalled" : "cancelled";
  for (const char* code : {"TTS_NO_KEY", "TTS_AUTH", "TTS_QUOTA", "PAID_AI_RAN_OUT"})
    if (contains(whole, code)) return "waiting_for_input";
  return "failed";
}

std::pair<std::vector<std::string>, std::vector<std::string>> live_and_stalled(const std::vector<json::Value>& ops) {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  for (const auto& op : ops) {
    const auto status = text_member(op, "status").value_or("");
    if (status != "queued" && status != "running") continue;
    if (text_member(op, "operation").value_or("") == "finish_run") continue;
    if (!present(op, "stalledAt")) {
      if (auto id = text_member(op, "id")) out.first.push_back(*id);
    } else {
      out.second.push_back(text_member(op, "operation").value_or("?") + " " + text_member(op, "id").value_or("?"));
    }
  }
  return out;
}

bool environment_failure(std::string_view text) {
  std::string lower(text);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr const char* request_fault[] = {
      "paid_ai_",  "invalid:",          "json error:",        "unsupported",       "revision",
      "expected_revision", "project_control_", "ownership",    "does not own",      "permission",
      "not found:", "not_found",        "invalid argument",   "missing argument",  "validation",
      "must be",   "required argument", "unknown argument",   "unknown tool",      "outside allowed",
      "outside the allowed", "workflow_cancelled", "job_not_active", "workflow_not_active",
      "storyboard_review_required", "idempotency"};
  for (const char* p : request_fault)
    if (contains(lower, p)) return false;
  static constexpr const char* environment[] = {
      "sidecar", "ffmpeg", "ffprobe", "whisper", "tts_", "openrouter", "provider", "network", "timed out",
      "timeout", "time out", "crash", "exit status", "signal:", "no space left", "disk full", "io error:",
      "os error", "connection refused", "connection reset", "dns", "http 4", "http 5", "failed to spawn",
      "ถอดเสียงไม่สำเร็จ", "อินเทอร์เน็ต", "พื้นที่ไม่พอ"};
  for (const char* p : environment)
    if (contains(lower, p)) return true;
  return false;
}

}  // namespace tovra::mcp::workflow
