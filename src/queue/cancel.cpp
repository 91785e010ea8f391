#include "queue/cancel.hpp"

#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "db/clips.hpp"
#include "db/project_open.hpp"
#include "db/render_queue.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "models/queue_job.hpp"
#include "queue/reflect.hpp"

namespace tovra::queue {
namespace {

struct Canceled {
  models::QueueJob job;
  db::control::CancelOutcome outcome;
  std::string project_db_path;
};

// A master render put its clip in "queued" or "rendering"; once canceled the clip
// goes back to what it shows without a render. Side jobs (exports and the like)
// never changed the clip's status, so they leave it alone.
Result<void> restore_clip_status(const Canceled& c) {
  if (models::job_kind_named(c.job.job_kind) != models::JobKind::Render) return {};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(c.project_db_path, ec))
    return fail(AppError::not_found("project database missing at " + c.project_db_path));
  auto project = TRY(db::open_project(c.project_db_path));
  const std::string status = db::project::status_after_cancel(project, c.job.clip_id);
  return db::project::set_clip_status(project, c.job.clip_id, status);
}

}  // namespace

Result<void> cancel_queue_job(const CancelHost& host, const std::string& job_id) {
  Canceled c = TRY(host.control.write([&](db::Connection& conn) -> Result<Canceled> {
    auto job = TRY(db::control::get_job(conn, job_id));
    auto outcome = TRY(db::control::request_cancel_job(conn, job_id));
    auto target = TRY(db::control::job_target(conn, job_id));
    return Canceled{std::move(job), outcome, target.project_db_path};
  }));
  // Everything below runs with the control database let go.
  Result<void> restored;
  if (c.outcome.kind == db::control::CancelOutcome::Kind::Canceled) {
    restored = restore_clip_status(c);
    if (!restored)
      log::warn(kLogTarget, fmt::format("render {}: cannot restore the clip's status after cancel: {}", job_id,
                                        restored.error().display()));
    // The row is canceled whatever became of the clip's status: the interface
    // hears of it either way.
    if (host.sink) {
      // The same bytes the worker sends when it cancels a job itself.
      json::Writer w;
      w.begin_object();
      w.key("clipId");
      w.string(c.job.clip_id);
      w.key("jobId");
      w.string(c.job.job_id);
      w.key("kind");
      w.string(c.job.job_kind);
      w.key("projectId");
      w.string(c.job.project_id);
      w.key("variant");
      w.string(c.job.variant);
      w.end_object();
      host.sink->emit(events::kRenderCanceled, events::Payload(w.take()));
    }
  }
  if (c.outcome.kind != db::control::CancelOutcome::Kind::NoLiveJob && host.wake_worker) host.wake_worker();
  return restored;
}

}  // namespace tovra::queue
