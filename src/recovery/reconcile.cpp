#include "recovery/reconcile.hpp"

#include <fmt/format.h>

#include "log.hpp"
#include "recovery/refusal.hpp"
#include "time.hpp"

namespace tovra::recovery {
namespace {

constexpr const char* kLogTarget = "tovra::recovery";

// SQLite URI form of a path, so that "?", "#" and "%" in folder names stay part of it.
std::string file_uri(const std::filesystem::path& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path.string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri + "?mode=rw";
}

struct Pair {
  std::string db_path;
  std::string clip_id;
  bool live;  // another job of the clip is queued, running or paused: its status is current
};

void reconcile_clip(const Pair& pair, const ProjectOpener& open) {
  if (pair.live) return;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(pair.db_path, ec)) {
    log::warn(kLogTarget, fmt::format("recovery: cannot reconcile project {}: {}", pair.db_path,
                                      AppError::not_found("project database missing at " + pair.db_path).display()));
    return;
  }
  auto project = open(pair.db_path);
  if (!project) {
    log::warn(kLogTarget,
              fmt::format("recovery: cannot reconcile project {}: {}", pair.db_path, project.error().display()));
    return;
  }
  std::string status = status_after_cancel(*project, pair.clip_id);
  auto updated = project->execute(
      "UPDATE clips SET status=?1, updated_at_ms=?2 WHERE id=?3 AND status IN ('queued','rendering')", status,
      now_ms(), pair.clip_id);
  if (!updated)
    log::warn(kLogTarget,
              fmt::format("recovery: cannot update clip state in {}: {}", pair.db_path, updated.error().display()));
}

}  // namespace

Result<db::Connection> open_existing_project(const std::filesystem::path& path) {
  auto conn = TRY(db::Connection::open(file_uri(path)));
  TRY(conn.exec("PRAGMA foreign_keys=ON; PRAGMA busy_timeout=5000;"));
  return conn;
}

std::string status_after_cancel(db::Connection& project, const std::string& clip_id) {
  auto open_scenes = project.query_row(
      "SELECT count(*) FROM storyboard_scenes WHERE clip_id=?1 AND ordinal>0 AND approval_state<>'approved'",
      [](db::Statement& s) { return s.int64(0); }, clip_id);
  return open_scenes && *open_scenes > 0 ? "draft" : "ready";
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
