#include "recovery/reconcile.hpp"

#include <optional>

#include <fmt/format.h>

#include "db/clips.hpp"
#include "db/project_open.hpp"
#include "log.hpp"
#include "recovery/refusal.hpp"
#include "time.hpp"

namespace tovra::recovery {
namespace {

constexpr const char* kLogTarget = "tovra::recovery";

// A project database that is not there (a removed project or an unmounted disk)
// is left missing: opening it would make a new, empty one.
std::optional<AppError> missing(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return AppError::not_found("project database missing at " + path.string());
}

struct Pair {
  std::string db_path;
  std::string clip_id;
  bool live;  // another job of the clip is queued, running or paused: its status is current
};

void reconcile_clip(const Pair& pair, const ProjectOpener& open) {
  if (pair.live) return;
  if (auto gone = missing(pair.db_path)) {
    log::warn(kLogTarget, fmt::format("recovery: cannot reconcile project {}: {}", pair.db_path, gone->display()));
    return;
  }
  auto project = open(pair.db_path);
  if (!project) {
    log::warn(kLogTarget,
              fmt::format("recovery: cannot reconcile project {}: {}", pair.db_path, project.error().display()));
    return;
  }
  std::string status = db::project::status_after_cancel(*project, pair.clip_id);
  auto updated = project->execute(
      "UPDATE clips SET status=?1, updated_at_ms=?2 WHERE id=?3 AND status IN ('queued','rendering')", status,
      now_ms(), pair.clip_id);
  if (!updated)
    log::warn(kLogTarget,
              fmt::format("recovery: cannot update clip state in {}: {}", pair.db_path, updated.error().display()));
}

}  // namespace

Result<db::Connection> open_existing_project(const std::filesystem::path& path) {
  if (auto gone = missing(path)) return fail(std::move(*gone));
  return db::open_project(path);
}

Result<void> reconcile_startup(db::Connection& control, const ProjectOpener& open) {
  auto pairs = TRY(control.query_all(
      "SELECT DISTINCT project_db_path, clip_id, EXISTS(SELECT 1 FROM render_queue live WHERE "
      "live.project_db_path=r.project_db_path AND live.clip_id=r.clip_id AND live.state IN "
      "('queued','running','paused')) FROM render_queue r WHERE state IN ('interrupted','canceled')",
      [](db::Statement& s) { return Pair{s.text(0), s.text(1), s.int64(2) != 0}; }));
  for (const auto& pair : pairs) reconcile_clip(pair, open);

  struct Failed {
    std::string id;
    std::optional<std::string> message;
  };
  auto failed = TRY(control.query_all(
      "SELECT operation_id, error_message FROM recovery_operations WHERE state='failed' AND "
      "coalesce(error_code,'')<>'REFUSED'",
      [](db::Statement& s) { return Failed{s.text(0), s.opt_text(1)}; }));
  for (const auto& f : failed) {
    if (!f.message || !(is_refusal(*f.message) || is_uncoded_legacy_refusal(*f.message))) continue;
    TRY(control.execute("UPDATE recovery_operations SET error_code=?2 WHERE operation_id=?1", f.id, "REFUSED"));
  }

  int64_t now = now_ms();
  TRY(control.execute(
      "UPDATE recovery_operations SET state='interrupted', error_code='APP_RESTARTED', error_message=?1, "
      "updated_at_ms=?2, finished_at_ms=?2 WHERE state='running'",
      kRestartedOperationMessage, now));
  return {};
}

}  // namespace tovra::recovery
