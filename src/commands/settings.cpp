#include "commands/settings.hpp"

#include <algorithm>

#include "binaries/binaries.hpp"
#include "db/project_open.hpp"
#include "db/projects.hpp"
#include "db/registry.hpp"
#include "db/settings.hpp"
#include "folder/media.hpp"
#include "project_control/gate.hpp"
#include "text/utf8.hpp"
#include "time.hpp"

namespace tovra::commands {

namespace fs = std::filesystem;

namespace {

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}


Result<std::int64_t> revision_of(db::Connection& c, const std::string& project_id) {
  return c.query_row(
      "SELECT revision FROM projects WHERE id = ?1", [](db::Statement& q) { return q.int64(0); }, project_id);
}

}  // namespace

Result<DroppedFolder> inspect_folder_inner(const Services& s, const std::string& path) {
  DroppedFolder out;
  out.path = path;
  const fs::path p(path);
  out.name = p.has_filename() ? text::to_valid_utf8(p.filename().string()) : path;
  if (p.has_relative_path() && !p.has_filename()) {
    // "a/b/" names "b"
    out.name = text::to_valid_utf8(p.parent_path().filename().string());
  }
  std::error_code ec;
  out.is_folder = fs::is_directory(p, ec);
  if (!out.is_folder) return out;
  const fs::path db_path = db::project_db_path(p);
  if (!path_exists(db_path)) return out;
  db::Connection conn = TRY(db::open_project(db_path));
  auto row = TRY(conn.query_optional(
      "SELECT id, name FROM projects LIMIT 1",
      [](db::Statement& q) { return std::pair<std::string, std::string>(q.text(0), q.opt_text(1).value_or("")); }));
  if (!row) return out;
  TRY(s.control->read([&](db::Connection& c) {
    return db::control::registry_upsert(c, row->first, text::to_valid_utf8(db_path.string()), path, row->second);
  }));
  out.project_id = row->first;
  out.project_name = row->second;
  return out;
}

Result<ScanEstimate> scan_estimate(const std::string& folder) {
  TRY(binaries::require(binaries::Tool::Ffprobe));
  ScanEstimate out;
  for (const auto& file : folder::list_media(folder)) {
    ++out.files;
    out.size_bytes += file.size;
    if (file.kind == "video") {
      ++out.videos;
      out.video_size_bytes += file.size;
      out.video_files.push_back({file.path, file.size});
    } else if (file.kind == "audio") {
      ++out.audios;
      out.audio_files.push_back({file.path, file.size});
    }
  }
  out.images = out.files - out.videos - out.audios;
  return out;
}

Result<SaveVersion> project_save_version(const Services& s, const std::string& project_id) {
  auto row = TRY(s.control->read([&](db::Connection& c) { return db::control::registry_get(c, project_id); }));
  if (!row) return fail(AppError::not_found(project_id));
  if (!path_exists(row->project_db_path))
    return fail(AppError::invalid("project database not found at " + row->project_db_path +
                                  "; the footage folder may have moved"));
  db::Connection conn = TRY(db::open_project(row->project_db_path));
  return conn.query_row(
      "SELECT revision, updated_at_ms FROM projects WHERE id = ?1",
      [](db::Statement& q) { return SaveVersion{q.int64(0), q.int64(1)}; }, project_id);
}

Result<void> save_wizard_position(const Services& s, const std::string& project_id, const std::string& ui_phase,
                                  std::int64_t ui_setup_step, const std::optional<std::string>& active_clip_id) {
  return with_project_write(s, project_id, [&](db::Connection& c) {
    return db::project::set_wizard_position(c, project_id, ui_phase, ui_setup_step, active_clip_id);
  });
}

Result<models::BrandLook> project_brand_look(const Services& s, const std::string& project_id) {
  return with_project(s, project_id, [&](db::Connection& c) { return db::project::get_brand_look(c, project_id); });
}

Result<void> set_project_brand_look(const Services& s, const std::string& project_id, const models::BrandLook& look) {
  auto revision = TRY(with_project_write(s, project_id, [&](db::Connection& c) -> Result<std::int64_t> {
    TRY(db::project::set_brand_look(c, project_id, look));
    return revision_of(c, project_id);
  }));
  s.notify_project_changed(project_id, revision);
  return {};
}

Result<db::project::BrandVoice> project_brand_voice(const Services& s, const std::string& project_id) {
  return with_project(s, project_id, [&](db::Connection& c) { return db::project::get_brand_voice(c, project_id); });
}

Result<void> set_project_brand_voice(const Services& s, const std::string& project_id,
                                     const db::project::BrandVoice& voice) {
  auto revision = TRY(with_project_write(s, project_id, [&](db::Connection& c) -> Result<std::int64_t> {
    TRY(db::project::set_brand_voice(c, project_id, voice));
    return revision_of(c, project_id);
  }));
  s.notify_project_changed(project_id, revision);
  return {};
}

Result<models::AppSettings> settings_with_tts(const Services& s) {
  return s.control->read([](db::Connection& c) { return db::control::get_settings(c); });
}

namespace {

Result<models::AppSettings> set_concurrency(const Services& s, const char* sql, std::int64_t value, std::int64_t most) {
  const std::int64_t clamped = std::clamp<std::int64_t>(value, 1, most);
  TRY(s.control->read([&](db::Connection& c) { return c.execute(sql, clamped, now_ms()); }));
  return settings_with_tts(s);
}

}  // namespace

Result<models::AppSettings> set_render_concurrency(const Services& s, std::int64_t value) {
  return set_concurrency(
      s, "UPDATE app_settings SET render_concurrency = ?1, updated_at_ms = ?2 WHERE singleton_id = 1", value, 4);
}

Result<models::AppSettings> set_motion_concurrency(const Services& s, std::int64_t value) {
  return set_concurrency(
      s, "UPDATE app_settings SET motion_concurrency = ?1, updated_at_ms = ?2 WHERE singleton_id = 1", value, 5);
}

}  // namespace tovra::commands
