#include "db/registry.hpp"

#include "time.hpp"

namespace tovra::db::control {
namespace {

constexpr const char* kColumns =
    "SELECT project_id, display_name_cache, footage_folder, project_db_path, last_opened_at_ms, unavailable_reason, "
    "status_cache, meta_cache, updated_at_ms, created_at_ms FROM project_registry";

}  // namespace

models::ProjectSummary read_summary(Statement& s) {
  models::ProjectSummary p;
  p.project_id = s.text(0);
  p.name = s.text(1);
  p.footage_folder = s.text(2);
  p.project_db_path = s.text(3);
  p.last_opened_at_ms = s.opt_int64(4);
  p.unavailable_reason = s.opt_text(5);
  p.status = s.text(6);
  p.meta = s.text(7);
  p.updated_at_ms = s.int64(8);
  p.created_at_ms = s.int64(9);
  return p;
}

Result<std::optional<models::ProjectSummary>> registry_get(Connection& conn, const std::string& project_id) {
  return conn.query_optional(std::string(kColumns) + " WHERE project_id = ?1", read_summary, project_id);
}

Result<std::vector<models::ProjectSummary>> registry_list(Connection& conn) {
  return conn.query_all(std::string(kColumns) + " ORDER BY COALESCE(last_opened_at_ms, 0) DESC", read_summary);
}

Result<void> registry_upsert(Connection& conn, const std::string& project_id, const std::string& project_db_path,
                             const std::string& footage_folder, const std::string& display_name) {
  TRY(conn.execute(
      "INSERT INTO project_registry (project_id, project_db_path, footage_folder, display_name_cache, "
      "last_opened_at_ms, last_seen_at_ms, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?5, ?5) "
      "ON CONFLICT (project_id) DO UPDATE SET project_db_path = excluded.project_db_path, "
      "footage_folder = excluded.footage_folder, display_name_cache = excluded.display_name_cache, "
      "last_opened_at_ms = excluded.last_opened_at_ms, updated_at_ms = excluded.updated_at_ms",
      project_id, project_db_path, footage_folder, display_name, now_ms()));
  return {};
}

Result<void> registry_relink(Connection& conn, const std::string& project_id, const std::string& project_db_path,
                             const std::string& footage_folder) {
  TRY(conn.execute("UPDATE project_registry SET project_db_path = ?2, footage_folder = ?3, unavailable_reason = NULL, "
                   "last_seen_at_ms = ?4, updated_at_ms = ?4 WHERE project_id = ?1",
                   project_id, project_db_path, footage_folder, now_ms()));
  return {};
}

Result<void> registry_set_display(Connection& conn, const std::string& project_id, const std::string& display_name,
                                  const std::string& status, const std::string& meta) {
  TRY(conn.execute("UPDATE project_registry SET display_name_cache = ?2, status_cache = ?3, meta_cache = ?4, "
                   "updated_at_ms = ?5 WHERE project_id = ?1",
                   project_id, display_name, status, meta, now_ms()));
  return {};
}

}  // namespace tovra::db::control
