#include "queue/reflect.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "bundle/display_line.hpp"
#include "db/clips.hpp"
#include "db/project_open.hpp"
#include "db/registry.hpp"
#include "db/render_queue.hpp"
#include "db/transact.hpp"
#include "log.hpp"
#include "models/clip.hpp"
#include "models/queue_job.hpp"
#include "time.hpp"

namespace tovra::queue {
namespace {

// Whether the project database file is still there; opening it would otherwise
// create an empty database (and its folders) where the project was deleted.
bool file_present(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(st);
}

// The clip row and its render state row change together or not at all, so a
// clip never shows a status its render state contradicts.
template <class F>
Result<void> in_transaction(db::Connection& conn, F&& write) {
  return db::transact(conn, db::Tx::Immediate, [&]() -> Result<void> { return write(); });
}

Result<void> mark_side_job_running(db::Connection& conn, const std::string& clip_id, const std::string& key) {
  // An existing row keeps its progress and output: a restarted export still shows
  // the last finished file until the new one replaces it.
  TRY(conn.execute(
      "INSERT INTO clip_render_state (clip_id, job_kind, status, progress_bp, updated_at_ms) "
      "VALUES (?1, ?2, 'running', 0, ?3) "
      "ON CONFLICT (clip_id, job_kind) DO UPDATE SET status = 'running', error_code = NULL, error_message = NULL, "
      "updated_at_ms = excluded.updated_at_ms",
      clip_id, key, now_ms()));
  return {};
}

}  // namespace

StateKey Reflector::state_key(const std::string& job_id) {
  auto work = control_->read([&](db::Connection& c) { return db::control::job_work(c, job_id); });
  if (!work || models::job_kind_named(work->job_kind) == models::JobKind::Render)
    return {std::string(models::wire_name(models::JobKind::Render)), true};
  if (work->variant.empty()) return {work->job_kind, false};
  return {work->job_kind + ":" + work->variant, false};
}

void Reflector::reflect_running(const std::string& job_id) {
  auto target = control_->read([&](db::Connection& c) { return db::control::job_target(c, job_id); });
  if (!target || !file_present(target->project_db_path)) return;
  auto key = state_key(job_id);
  auto conn = db::open_project(target->project_db_path);
  if (!conn) return;

  Result<void> marked =
      key.master ? in_transaction(*conn, [&] { return db::project::mark_render_running(*conn, target->clip_id); })
                 : mark_side_job_running(*conn, target->clip_id, key.key);
  if (!marked) {
    log::warn(kLogTarget, fmt::format("render {}: cannot mark clip rendering: {}", job_id, marked.error().display()));
    return;
  }
  if (key.master) publish(*conn, target->project_id);
}

void Reflector::reflect_result(const std::string& job_id, const JobResult& result) {
  const std::string queue_state(wire_name(result.end));
  const auto& [end, output, error_code, error_message] = result;
  auto target = control_->read([&](db::Connection& c) { return db::control::job_target(c, job_id); });
  if (!target) return;
  if (!file_present(target->project_db_path)) {
    log::warn(kLogTarget, fmt::format("render {}: project DB missing at {}; result kept in control only", job_id,
                                      target->project_db_path));
    return;
  }
  auto key = state_key(job_id);
  auto conn = db::open_project(target->project_db_path);
  if (!conn) {
    log::error(kLogTarget, fmt::format("render {}: cannot open project DB {}: {}", job_id, target->project_db_path,
                                       conn.error().display()));
    return;
  }

  const std::string status = end == JobEnd::Completed ? std::string(models::wire_name(models::ClipStatus::Done))
                             : end == JobEnd::Failed  ? std::string(models::wire_name(models::ClipStatus::Failed))
                                                      : db::project::status_after_cancel(*conn, target->clip_id);

  Result<void> marked =
      key.master ? in_transaction(*conn,
                                  [&] {
                                    return db::project::mark_render_result(*conn, target->clip_id, status, queue_state,
                                                                           output, error_code, error_message);
                                  })
                 : db::project::mark_side_job_result(*conn, target->clip_id, key.key, queue_state, output, error_code,
                                                     error_message);
  if (!marked) {
    log::error(kLogTarget,
               fmt::format("render {}: failed to reflect result into project DB: {}", job_id, marked.error().display()));
    return;
  }
  if (key.master) publish(*conn, target->project_id);
}

void Reflector::publish(db::Connection& project, const std::string& project_id) {
  if (project_id.empty()) return;
  auto moved = project.execute("UPDATE projects SET revision = revision + 1, updated_at_ms = ?2 WHERE id = ?1",
                               project_id, now_ms());
  if (!moved) {
    log::warn(kLogTarget,
              fmt::format("render: cannot move project {} forward: {}", project_id, moved.error().display()));
    return;
  }
  auto loaded = loader_ ? loader_(project, project_id)
                        : Result<bundle::ProjectBundle>(fail(AppError::other("no project loader is set")));
  if (!loaded) {
    log::warn(kLogTarget, fmt::format("render: cannot read project {} back: {}", project_id, loaded.error().display()));
    return;
  }
  auto card = bundle::display_line(*loaded);
  auto refreshed = control_->write([&](db::Connection& c) {
    return db::control::registry_set_display(c, project_id, loaded->name, card.status, card.line);
  });
  if (!refreshed)
    log::warn(kLogTarget,
              fmt::format("render: cannot refresh the card for {}: {}", project_id, refreshed.error().display()));
  // Sent after the control lock is let go: nothing is emitted while it is held.
  if (!sink_) return;
  sink_->emit(events::kProjectChanged, events::project_changed(project_id, loaded->revision));
}

}  // namespace tovra::queue
