#include "recovery/operations.hpp"

#include <fmt/format.h>

#include "ids.hpp"
#include "project_control/claim.hpp"
#include "recovery/refusal.hpp"
#include "time.hpp"

namespace tovra::recovery {
namespace {

constexpr const char* kLogTarget = "tovra::recovery";

}  // namespace

Result<std::string> begin_operation(db::Connection& conn, const std::string& project_id,
                                    const std::optional<std::string>& clip_id, const std::string& kind,
                                    const std::optional<std::string>& last_stage) {
  TRY(project_control::check_current(conn, project_id));
  auto running = TRY(conn.query_optional(
      "SELECT operation_id FROM recovery_operations WHERE project_id=?1 AND (clip_id IS ?2 OR (clip_id IS NULL AND "
      "?2 IS NULL)) AND kind=?3 AND state='running' LIMIT 1",
      [](db::Statement& s) { return s.text(0); }, project_id, clip_id, kind));
  if (running)
    return fail(AppError::invalid(fmt::format("RECOVERY_OPERATION_BUSY: operation {} is already running", *running)));
  std::string id = ids::uuid_v4();
  int64_t now = now_ms();
  TRY(conn.execute(
      "INSERT INTO recovery_operations (operation_id, project_id, clip_id, kind, state, last_stage, created_at_ms, "
      "updated_at_ms) VALUES (?1, ?2, ?3, ?4, 'running', ?5, ?6, ?6)",
      id, project_id, clip_id, kind, last_stage, now));
  return id;
}

Result<void> finish_operation(db::Connection& conn, const std::string& operation_id,
                              const std::optional<OperationFailure>& failure) {
  int64_t now = now_ms();
  std::string state = failure ? "failed" : "completed";
  std::optional<std::string> code, message;
  if (failure) {
    message = failure->message;
    code = is_refusal(failure->message) ? std::string("REFUSED") : failure->code;
  }
  int64_t changed = TRY(conn.execute(
      "UPDATE recovery_operations SET state=?2, error_code=?3, error_message=?4, updated_at_ms=?5, "
      "finished_at_ms=?5 WHERE operation_id=?1 AND state='running'",
      operation_id, state, code, message, now));
  if (changed == 0) return fail(AppError::invalid(fmt::format("operation {} is not running", operation_id)));
  return {};
}

namespace detail {

Result<std::string> open_tracked(db::ControlDb& control, const std::string& project_id,
                                 const std::optional<std::string>& clip_id, const std::string& kind) {
  return control.write([&](db::Connection& c) -> Result<std::string> {
    TRY(project_control::check_current(c, project_id));
    return begin_operation(c, project_id, clip_id, kind);
  });
}

std::optional<AppError> close_tracked(db::ControlDb& control, const std::string& operation_id,
                                      const std::string& project_id, const std::optional<std::string>& clip_id,
                                      const std::string& kind, const AppError* work_failure) {
  std::optional<OperationFailure> failure;
  if (work_failure) {
    failure = OperationFailure{"OPERATION_FAILED", work_failure->display()};
    log::error(kLogTarget, fmt::format("operation_failed operation_id={} kind={} project_id={} clip_id={} error={}",
                                       operation_id, kind, project_id, clip_id.value_or(""), failure->message));
  }
  Result<void> closed;
  for (int attempt = 0; attempt < 2; ++attempt) {
    closed = control.write([&](db::Connection& c) { return finish_operation(c, operation_id, failure); });
    if (closed) return std::nullopt;
    log::warn(kLogTarget, fmt::format("closing recovery operation {} failed (attempt {}): {}", operation_id,
                                      attempt + 1, closed.error().display()));
  }
  // Last resort: a row left running would block this clip and kind until the next start.
  auto marked = control.read([&](db::Connection& c) {
    // Without a transaction of its own: whatever made the close fail may refuse one.
    return c.execute(
        "UPDATE recovery_operations SET state='failed', error_code='CLOSE_FAILED', error_message=?2, "
        "updated_at_ms=?3, finished_at_ms=?3 WHERE operation_id=?1 AND state='running'",
        operation_id, closed.error().display(), now_ms());
  });
  if (!marked)
    log::error(kLogTarget, fmt::format("recovery operation {} stays running until the next start: {}", operation_id,
                                       marked.error().display()));
  return closed.error();
}

}  // namespace detail

}  // namespace tovra::recovery
