// The one project database open in the whole application, and the wrappers
// through which commands reach it. Lock order: the project's gate, then the
// control database, then the open-project slot; the registry row is read
// before the slot is locked, never inside it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "db/control_db.hpp"
#include "db/lock_order.hpp"
#include "db/sqlite.hpp"
#include "error.hpp"
#include "events.hpp"
#include "project_control/gate.hpp"
#include "recovery/operations.hpp"

namespace tovra::commands {

struct ProjectHandle {
  std::string project_id;
  std::filesystem::path db_path;
  db::Connection db;
};

// The project open in the interface; at most one, replaced as a whole.
struct ProjectSlot {
  std::mutex mutex;
  std::optional<ProjectHandle> handle;
};

// The slot held; holding it registers the project-handle level of the lock order.
class SlotLock {
 public:
  explicit SlotLock(ProjectSlot& slot)
      : order_(db::lock_order::Level::ProjectHandle), lock_(slot.mutex), slot_(slot) {}
  ProjectSlot& slot() { return slot_; }

 private:
  db::lock_order::Held order_;
  std::unique_lock<std::mutex> lock_;
  ProjectSlot& slot_;
};

// What the project commands run against (start-up fills it from the
// application state).
struct Services {
  db::SharedControl control;
  std::shared_ptr<ProjectSlot> project;
  events::SharedSink sink;
  std::filesystem::path data_dir;
  // Wakes the render queue's worker after a job is queued or dropped.
  std::function<void()> wake_queue;
  // Opens a file with the desktop's default application, or shows it in its
  // folder (`reveal`).
  std::function<Result<void>(const std::filesystem::path& file, bool reveal)> open_file;

  // Emits "project://changed" with {projectId, revision}.
  void notify_project_changed(const std::string& project_id, int64_t revision) const;
};

// The registry's database path of a project, read under the control
// database's lock alone; none when the registry has no row.
Result<std::optional<std::filesystem::path>> registry_db_path(db::ControlDb& control, const std::string& project_id);

// Makes the slot hold the named project's handle. The caller holds the slot
// and passes the registry path it read before taking it.
Result<void> ensure_open(ProjectSlot& slot, const std::string& project_id,
                         const std::optional<std::filesystem::path>& registry_path);

// Drops the open handle when it is this project's (closing its connection).
void close_if_open(ProjectSlot& slot, const std::string& project_id);

// Runs `work(db::Connection&)` on the named project's connection with the
// slot held; returns its result or the error of opening.
template <class F>
auto with_project(const Services& s, const std::string& project_id, F&& work)
    -> std::invoke_result_t<F&, db::Connection&> {
  auto path = TRY(registry_db_path(*s.control, project_id));
  SlotLock held(*s.project);
  TRY(ensure_open(held.slot(), project_id, path));
  return work(held.slot().handle->db);
}

// Whether the caller (the user, or the run or job entered on this thread)
// may change the project now.
Result<void> check_user_controls(db::ControlDb& control, const std::string& project_id);

// `with_project` after taking the project's gate and checking the caller's
// control; the gate is held until the work ends. The work has the connection
// to itself (the slot is held), so one wrapper serves shared and exclusive use.
template <class F>
auto with_project_write(const Services& s, const std::string& project_id, F&& work)
    -> std::invoke_result_t<F&, db::Connection&> {
  auto gate = project_control::gate(project_id)->lock();
  TRY(check_user_controls(*s.control, project_id));
  return with_project(s, project_id, std::forward<F>(work));
}

// A long piece of work recorded as a recovery operation while it runs, with
// no lock of ours held meanwhile.
template <class Work>
auto tracked_operation(const Services& s, const std::string& project_id, const std::string& clip_id,
                       const std::string& kind, Work&& work) -> decltype(work()) {
  return recovery::tracked_operation(*s.control, project_id, clip_id, kind, std::forward<Work>(work));
}

}  // namespace tovra::commands
