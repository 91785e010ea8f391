#include "db/projects.hpp"

#include "ids.hpp"
#include "models/aspect.hpp"
#include "text/utf8.hpp"
#include "time.hpp"

namespace tovra::db::project {

AppError project_not_found(const std::string& project_id) { return AppError::not_found("project " + project_id); }

Result<std::string> create_project(Connection& conn, const std::string& name, const std::string& brand,
                                   const std::string& footage_folder, const std::string& aspect_ratio,
                                   const std::string& audio_source) {
  TRY(models::validate_aspect(aspect_ratio));
  std::string id = ids::uuid_v4();
  int64_t now = now_ms();
  TRY(conn.execute(
      "INSERT INTO projects (id, name, brand, aspect_ratio, audio_source, salepage_url, footage_folder, "
      "created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6, ?7, ?7)",
      id, name, brand, aspect_ratio, audio_source, footage_folder, now));
  return id;
}

Result<models::Project> get_project(Connection& conn, const std::string& project_id) {
  auto row = TRY(conn.query_optional(
      "SELECT id, name, brand, aspect_ratio, audio_source, production_mode, scan_plan, contact_sheet_checked, "
      "ui_phase, ui_setup_step, active_clip_id, revision FROM projects WHERE id = ?1",
      [](Statement& s) {
        return models::Project{s.text(0), s.text(1),      s.text(2),     s.text(3),     s.text(4),
                               s.text(5), s.text(6),      s.int64(7) != 0, s.text(8),   s.int64(9),
                               s.opt_text(10), s.int64(11)};
      },
      project_id));
  if (!row) return fail(project_not_found(project_id));
  return std::move(*row);
}

Result<int64_t> set_project_name(Connection& conn, const std::string& project_id, const std::string& name) {
  int64_t changed = TRY(conn.execute(
      "UPDATE projects SET name = ?1, revision = revision + 1, updated_at_ms = ?2 WHERE id = ?3", name, now_ms(),
      project_id));
  if (changed == 0) return fail(project_not_found(project_id));
  return conn.query_row("SELECT revision FROM projects WHERE id = ?1", [](Statement& s) { return s.int64(0); },
                        project_id);
}

Result<void> set_wizard_position(Connection& conn, const std::string& project_id, const std::string& phase,
                                 int64_t setup_step, const std::optional<std::string>& active_clip_id) {
  TRY(conn.execute(
      "UPDATE projects SET ui_phase = ?1, ui_setup_step = ?2, active_clip_id = ?3, "
      "ui_max_setup_step = MAX(ui_max_setup_step, ?2), revision = revision + 1, updated_at_ms = ?4 WHERE id = ?5",
      phase, setup_step, active_clip_id, now_ms(), project_id));
  return {};
}

Result<std::optional<std::string>> get_ai_model(Connection& conn, const std::string& project_id) {
  auto stored = TRY(conn.query_row("SELECT ai_model FROM projects WHERE id = ?1",
                                   [](Statement& s) { return s.opt_text(0); }, project_id));
  if (!stored) return std::nullopt;
  std::string_view trimmed = text::trim(*stored);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace tovra::db::project
