// Recovery operations: the durable record of a long command that does its work
// inside the call (voice-over, CapCut export, subtitle alignment), opened as
// `running` when the work starts and closed when it ends, so a crash in between
// leaves a row the next start turns into a recovery task.
#pragma once

#include <optional>
#include <string>

#include "db/sqlite.hpp"
#include "error.hpp"
#include "log.hpp"
#include "db/control_db.hpp"

namespace tovra::recovery {

struct OperationFailure {
  std::string code;
  std::string message;
};

// Opens a running operation after the project-control check; refused with
// RECOVERY_OPERATION_BUSY while one of the same project, clip and kind runs.
Result<std::string> begin_operation(db::Connection& conn, const std::string& project_id,
                                    const std::optional<std::string>& clip_id, const std::string& kind,
                                    const std::optional<std::string>& last_stage = std::nullopt);
// Closes a running operation: completed without a failure, else failed (code
// "REFUSED" when the message is a coded refusal).
Result<void> finish_operation(db::Connection& conn, const std::string& operation_id,
                              const std::optional<OperationFailure>& failure);

namespace detail {
Result<std::string> open_tracked(db::ControlDb& control, const std::string& project_id,
                                 const std::optional<std::string>& clip_id, const std::string& kind);
// Closes the row; a failed close is retried once and then the row is marked failed,
// so the clip and kind are not blocked until the next start. Returns the close's
// final failure, already logged.
std::optional<AppError> close_tracked(db::ControlDb& control, const std::string& operation_id,
                                      const std::string& project_id, const std::optional<std::string>& clip_id,
                                      const std::string& kind, const AppError* work_failure);
}  // namespace detail

// Runs `work` (returning a Result) as a recovery operation without holding the
// control lock. The work's own result is what the caller gets: a close that fails
// after the work is only logged (and retried), never reported in its place.
template <class Work>
auto tracked_operation(db::ControlDb& control, const std::string& project_id,
                       const std::optional<std::string>& clip_id, const std::string& kind, Work&& work)
    -> decltype(work()) {
  auto operation_id = detail::open_tracked(control, project_id, clip_id, kind);
  if (!operation_id) return std::unexpected(std::move(operation_id).error());
  auto result = work();
  detail::close_tracked(control, *operation_id, project_id, clip_id, kind, result ? nullptr : &result.error());
  return result;
}

}  // namespace tovra::recovery
