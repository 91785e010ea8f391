#include "commands/open_project.hpp"

#include "db/project_open.hpp"
#include "project_control/claim.hpp"

namespace tovra::commands {

namespace fs = std::filesystem;

void Services::notify_project_changed(const std::string& project_id, int64_t revision) const {
  if (!sink) return;
  sink->emit(events::kProjectChanged, events::project_changed(project_id, revision));
}

Result<std::optional<fs::path>> registry_db_path(db::ControlDb& control, const std::string& project_id) {
  return control.read([&](db::Connection& c) -> Result<std::optional<fs::path>> {
    auto st = TRY(c.prepare("SELECT project_db_path FROM project_registry WHERE project_id = ?1"));
    TRY(st.bind(1, project_id));
    if (!TRY(st.step())) return std::optional<fs::path>();
    return std::optional<fs::path>(fs::path(st.text(0)));
  });
}

namespace {

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

Result<void> ensure_open(ProjectSlot& slot, const std::string& project_id, const std::optional<fs::path>& registry_path) {
  if (slot.handle && slot.handle->project_id == project_id) {
    if (path_exists(slot.handle->db_path)) {
      if (!registry_path) return {};
      if (registry_path->lexically_normal() == slot.handle->db_path.lexically_normal()) return {};
    }
    // The file went away or the registry names another one: the handle is stale.
    slot.handle.reset();
  }
  if (!registry_path) return fail(AppError::not_found("project " + project_id));
  if (!path_exists(*registry_path))
    return fail(AppError::invalid("project database not found at " + registry_path->string() +
                                  "; the footage folder may have moved"));
  db::Connection conn = TRY(db::open_project(*registry_path));
  slot.handle.reset();
  slot.handle.emplace(ProjectHandle{project_id, *registry_path, std::move(conn)});
  return {};
}

void close_if_open(ProjectSlot& slot, const std::string& project_id) {
  SlotLock held(slot);
  if (slot.handle && slot.handle->project_id == project_id) slot.handle.reset();
}

Result<void> check_user_controls(db::ControlDb& control, const std::string& project_id) {
  return control.read([&](db::Connection& c) { return project_control::check_current(c, project_id); });
}

}  // namespace tovra::commands
