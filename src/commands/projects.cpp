#include "commands/projects.hpp"

#include "agent_chat/store/forget.hpp"
#include "bundle/display_line.hpp"
#include "bundle/load.hpp"
#include "bundle/save.hpp"
#include "commands/tidy.hpp"
#include "commands/trash.hpp"
#include "covers/covers.hpp"
#include "db/clips.hpp"
#include "db/project_open.hpp"
#include "db/projects.hpp"
#include "db/registry.hpp"
#include "db/render_queue.hpp"
#include "log.hpp"
#include "mcp/checkpoint/checkpoint.hpp"
#include "playback_proxy/proxy_files.hpp"
#include "playback_proxy/references.hpp"
#include "models/aspect.hpp"
#include "project_control/gate.hpp"
#include "text/utf8.hpp"
#include "time.hpp"

namespace tovra::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "tovra::commands";
constexpr const char* kNoConceptYet = "ยังไม่ได้เลือกคอนเซปต์";

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// A footage folder must name one place whatever the process's working folder
// is: an empty or relative path would put the database beside it.
Result<void> check_footage_folder(const std::string& folder) {
  if (folder.empty() || !fs::path(folder).is_absolute())
    return fail(AppError::invalid("ต้องเลือกโฟลเดอร์คลิปด้วยพาธเต็ม: " + tovra::quoted(folder)));
  return {};
}

// Held from the check for an existing project to the registry write, so two
// creations on one folder (the page and an agent's tool) cannot both insert.
std::mutex& creation_mutex() {
  static std::mutex mutex;
  return mutex;
}

struct CreationLock {
  CreationLock() : order(db::lock_order::Level::Creation), lock(creation_mutex()) {}
  db::lock_order::Held order;
  std::lock_guard<std::mutex> lock;
};

Result<void> refuse_existing_project(const fs::path& db_path) {
  if (!path_exists(db_path)) return {};
  db::Connection conn = TRY(db::open_project(db_path));
  auto count = TRY(conn.query_row("SELECT COUNT(*) FROM projects", [](db::Statement& q) { return q.int64(0); }));
  if (count < 1) return {};
  auto st = TRY(conn.prepare("SELECT id, COALESCE(name,'') FROM projects ORDER BY rowid LIMIT 1"));
  std::string id, name;
  if (TRY(st.step())) {
    id = st.text(0);
    name = st.text(1);
  }
  return fail(AppError::invalid("this footage folder already has a Tovra project: project_id \"" + id + "\" named \"" +
                                name + "\" (" + std::to_string(count) +
                                " project row(s)); open it instead of creating a new one (open_project with that "
                                "project_id)"));
}

// The gate of a change the user makes: held until the change ends, after the
// check that the user (not an AI run) controls the project.
Result<project_control::GateLock> user_gate(const Services& s, const std::string& project_id) {
  auto gate = project_control::gate(project_id)->lock();
  TRY(check_user_controls(*s.control, project_id));
  return gate;
}

std::optional<std::string> unavailable_reason(const models::ProjectSummary& row) {
  if (row.footage_folder.empty() || !is_folder(row.footage_folder)) return "folder_missing";
  if (!path_exists(row.project_db_path)) return "work_missing";
  return std::nullopt;
}

}  // namespace

Result<models::ProjectSummary> create_project_inner(const Services& s, const CreateProject& r) {
  TRY(check_footage_folder(r.footage_folder));
  TRY(models::validate_aspect(r.aspect));
  const fs::path db_path = db::project_db_path(r.footage_folder);
  const std::string path_text = text::to_valid_utf8(db_path.string());
  std::optional<db::Connection> conn;
  std::string project_id;
  {
    CreationLock creating;
    TRY(refuse_existing_project(db_path));
    conn.emplace(TRY(db::open_project(db_path)));
    project_id = TRY(db::project::create_project(*conn, r.name, r.brand, r.footage_folder, r.aspect, r.audio_source));
    TRY(s.control->write([&](db::Connection& c) {
      return db::control::registry_upsert(c, project_id, path_text, r.footage_folder, r.name);
    }));
  }
  {
    SlotLock held(*s.project);
    held.slot().handle.reset();
    held.slot().handle.emplace(ProjectHandle{project_id, db_path, std::move(*conn)});
  }
  covers::ensure_in_background(r.footage_folder);
  models::ProjectSummary summary;
  summary.project_id = project_id;
  summary.name = r.name;
  summary.footage_folder = r.footage_folder;
  summary.project_db_path = path_text;
  summary.last_opened_at_ms = now_ms();
  summary.status = "setup";
  summary.meta = kNoConceptYet;
  summary.updated_at_ms = now_ms();
  summary.created_at_ms = now_ms();
  summary.cover = covers::read(r.footage_folder);
  return summary;
}

Result<ProjectView> open_project_cmd(const Services& s, const std::string& project_id) {
  if (auto tidied = tidy_burn_captions(s, project_id); !tidied)
    log::warn(kLogTarget, "open " + project_id + ": old caption files not tidied (" + tidied.error().display() + ")");
  std::string footage;
  auto keep = with_project(s, project_id, [&](db::Connection& c) -> Result<std::set<std::string>> {
    footage = TRY(c.query_row(
        "SELECT footage_folder FROM projects WHERE id = ?1", [](db::Statement& q) { return q.text(0); }, project_id));
    return playback_proxy::referenced_keys(c, footage);
  });
  if (keep)
    (void)playback_proxy::sweep_unreferenced(footage, *keep);
  else
    log::warn(kLogTarget, "open " + project_id + ": unused playback proxies not swept (" + keep.error().display() + ")");
  return with_project(s, project_id, [&](db::Connection& c) -> Result<ProjectView> {
    ProjectView view;
    view.project = TRY(db::project::get_project(c, project_id));
    view.clips = TRY(db::project::list_clips(c, project_id));
    return view;
  });
}

Result<std::vector<models::ProjectSummary>> list_projects_inner(const Services& s) {
  auto rows = TRY(s.control->read([](db::Connection& c) { return db::control::registry_list(c); }));
  std::vector<std::pair<std::string, std::optional<std::string>>> changed;
  for (auto& row : rows) {
    auto reason = unavailable_reason(row);
    if (reason != row.unavailable_reason) {
      row.unavailable_reason = reason;
      changed.emplace_back(row.project_id, reason);
    }
    row.cover = covers::read(row.footage_folder);
    if (!reason) covers::ensure_in_background(row.footage_folder);
  }
  if (!changed.empty()) {
    TRY(s.control->read([&](db::Connection& c) -> Result<void> {
      for (const auto& [id, reason] : changed)
        TRY(c.execute("UPDATE project_registry SET unavailable_reason = ?2, last_seen_at_ms = ?3 WHERE project_id = ?1",
                      id, reason, now_ms()));
      return {};
    }));
  }
  return rows;
}

Result<bundle::ProjectBundle> load_project_bundle_inner(const Services& s, const std::string& project_id) {
  auto loaded = TRY(with_project(s, project_id, [&](db::Connection& c) { return bundle::load(c, project_id); }));
  TRY(s.control->read([&](db::Connection& c) -> Result<void> {
    const int64_t now = now_ms();
    TRY(c.execute("UPDATE project_registry SET last_opened_at_ms = ?2, last_seen_at_ms = ?2, updated_at_ms = ?2 "
                  "WHERE project_id = ?1",
                  project_id, now));
    auto jobs = TRY(db::control::list_jobs(c));
    bundle::overlay_live_renders(loaded, jobs);
    loaded.queue.clear();
    for (const auto& job : jobs) {
      if (job.project_id != project_id) continue;
      bundle::QueueViewB view;
      view.job_id = job.job_id;
      view.clip_id = job.clip_id;
      view.state = std::string(models::wire_name(job.state));
      view.progress_bp = job.progress_bp;
      view.stage = job.stage;
      view.error_message = job.error_message;
      loaded.queue.push_back(std::move(view));
    }
    return {};
  }));
  return loaded;
}

Result<std::int64_t> save_project_bundle_inner(const Services& s, const std::string& project_id,
                                               const bundle::ProjectBundle& incoming,
                                               std::optional<std::int64_t> base_revision) {
  std::int64_t revision = 0;
  {
    auto gate = TRY(user_gate(s, project_id));
    revision = TRY(with_project(s, project_id, [&](db::Connection& c) -> Result<std::int64_t> {
      auto before = mcp::checkpoint::clip_fingerprints(c, project_id);
      auto saved = TRY(bundle::save(c, project_id, incoming, base_revision));
      mcp::checkpoint::note_user_edits(c, project_id, before);
      return saved;
    }));
  }
  const auto line = bundle::display_line(incoming);
  const std::string display = incoming.name.empty() ? project_id : incoming.name;
  TRY(s.control->read([&](db::Connection& c) {
    return db::control::registry_set_display(c, project_id, display, line.status, line.line);
  }));
  return revision;
}

Result<void> rename_project_inner(const Services& s, const std::string& project_id, const std::string& name) {
  const std::string trimmed(text::trim(name));
  if (trimmed.empty()) return fail(AppError::invalid("ชื่อโปรเจกต์ว่างไม่ได้"));
  std::int64_t revision = 0;
  {
    auto gate = TRY(user_gate(s, project_id));
    revision = TRY(with_project(
        s, project_id, [&](db::Connection& c) { return db::project::set_project_name(c, project_id, trimmed); }));
  }
  TRY(s.control->read([&](db::Connection& c) {
    return c.execute("UPDATE project_registry SET display_name_cache = ?2, updated_at_ms = ?3 WHERE project_id = ?1",
                     project_id, trimmed, now_ms());
  }));
  s.notify_project_changed(project_id, revision);
  return {};
}

namespace {

Result<void> remove_from_registry(const Services& s, const std::string& project_id) {
  TRY(s.control->read(
      [&](db::Connection& c) { return agent_chat::store::forget_project(c, s.data_dir, project_id); }));
  TRY(s.control->read(
      [&](db::Connection& c) { return c.execute("DELETE FROM project_registry WHERE project_id = ?1", project_id); }));
  return {};
}

// The work folder a registry row names: the parent of its database, which
// must be the real folder "Tovra" of the row's footage folder (no link), so a
// row pointing elsewhere can never send another folder to the Trash.
Result<fs::path> work_folder_of(const models::ProjectSummary& row) {
  const fs::path db_path(row.project_db_path);
  auto bad = [&] { return AppError::invalid("bad project path " + row.project_db_path); };
  if (!db_path.is_absolute() || !db_path.has_parent_path() || db_path.filename() != "project.sqlite3")
    return fail(bad());
  const fs::path work = db_path.parent_path();
  if (work.filename() != "Tovra" || row.footage_folder.empty()) return fail(bad());
  if (fs::path(row.footage_folder).lexically_normal() / "Tovra" != work.lexically_normal()) return fail(bad());
  std::error_code ec;
  auto status = fs::symlink_status(work, ec);
  if (!ec && fs::is_symlink(status)) return fail(bad());
  return work;
}

}  // namespace

Result<void> forget_project_inner(const Services& s, const std::string& project_id) {
  auto gate = TRY(user_gate(s, project_id));
  close_if_open(*s.project, project_id);
  return remove_from_registry(s, project_id);
}

Result<void> delete_project_inner(const Services& s, const std::string& project_id) {
  auto gate = TRY(user_gate(s, project_id));
  auto row = TRY(s.control->read([&](db::Connection& c) { return db::control::registry_get(c, project_id); }));
  if (!row) return fail(AppError::not_found("project " + project_id));
  close_if_open(*s.project, project_id);
  const fs::path work = TRY(work_folder_of(*row));
  std::error_code ec;
  (void)fs::symlink_status(work, ec);
  if (!ec && path_exists(work)) {
    if (auto moved = move_to_trash(work); !moved)
      return fail(AppError::other("ย้ายโฟลเดอร์งานไปถังขยะไม่สำเร็จ (" + moved.error() + ")"));
  }
  return remove_from_registry(s, project_id);
}

Result<models::ProjectSummary> relink_project_inner(const Services& s, const std::string& project_id,
                                                    const std::string& footage_folder) {
  TRY(check_footage_folder(footage_folder));
  auto gate = TRY(user_gate(s, project_id));
  const fs::path db_path = db::project_db_path(footage_folder);
  std::error_code ec;
  (void)fs::status(db_path, ec);
  if (ec || !path_exists(db_path))
    return fail(AppError::invalid("โฟลเดอร์นี้ไม่มีงานของโปรเจกต์อยู่ข้างใน ลองเลือกโฟลเดอร์คลิปเดิมที่เคยชี้ไว้"));
  db::Connection conn = TRY(db::open_project(db_path));
  auto count = TRY(conn.query_row(
      "SELECT COUNT(*) FROM projects WHERE id = ?1", [](db::Statement& q) { return q.int64(0); }, project_id));
  if (count == 0)
    return fail(AppError::invalid("โฟลเดอร์นี้เป็นงานของโปรเจกต์อื่น เปิดจากรายการของโปรเจกต์นั้นแทน"));
  TRY(conn.execute("UPDATE projects SET footage_folder = ?2, updated_at_ms = ?3 WHERE id = ?1", project_id,
                   footage_folder, now_ms()));
  const std::string path_text = text::to_valid_utf8(db_path.string());
  close_if_open(*s.project, project_id);
  TRY(s.control->read([&](db::Connection& c) {
    return db::control::registry_relink(c, project_id, path_text, footage_folder);
  }));
  auto revision = TRY(conn.query_row(
      "SELECT revision FROM projects WHERE id = ?1", [](db::Statement& q) { return q.int64(0); }, project_id));
  s.notify_project_changed(project_id, revision);
  covers::ensure_in_background(footage_folder);
  auto row = TRY(s.control->read([&](db::Connection& c) { return db::control::registry_get(c, project_id); }));
  if (!row) return fail(AppError::not_found("project " + project_id));
  row->cover = covers::read(footage_folder);
  return *row;
}

}  // namespace tovra::commands
