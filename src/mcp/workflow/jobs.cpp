#include "mcp/workflow/jobs.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "db/render_queue.hpp"
#include "json/codec.hpp"
#include "mcp/workflow/activity.hpp"
#include "mcp/workflow/cancel.hpp"
#include "queue/render_permit.hpp"

namespace tovra::mcp::workflow {
namespace {

std::mutex timing_mu;
WaitTiming timing_value;

// The wait follows `job_id`, `jobId` or an array output; a `jobs` array is the
// form of its own result, not a list to wait for.
std::vector<std::string> wait_ids(const json::Value& output) {
  if (output.is_array()) return output_job_ids(output);
  if (auto id = text_member(output, "job_id")) return {*id};
  if (auto id = text_member(output, "jobId")) return {*id};
  return {};
}

std::string state_text(const models::QueueJob& j) { return std::string(models::wire_name(j.state)); }

json::Value job_value(const models::QueueJob& j) { return json::Value(models::to_json(j)); }

Result<std::vector<models::QueueJob>> read_jobs(const Host& host, const std::vector<std::string>& ids) {
  return host.control->read([&](db::Connection& c) -> Result<std::vector<models::QueueJob>> {
    std::vector<models::QueueJob> jobs;
    for (const auto& id : ids) jobs.push_back(TRY(db::control::get_job(c, id)));
    return jobs;
  });
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ", ") + id;
  return out;
}

// Under the lock: each job's file path (footage folder joined with its output).
Result<std::filesystem::path> locate(db::Connection& c, const std::string& job_id) {
  auto job = TRY(db::control::get_job(c, job_id));
  if (job.state != models::JobState::Completed) return fail(AppError::invalid("backend job has not completed"));
  auto target = TRY(db::control::job_target(c, job_id));
  if (!job.output_relpath) return fail(AppError::invalid("completed job has no artifact"));
  std::error_code ec;
  // Never made here: a project whose database is gone has no artifacts.
  if (!std::filesystem::is_regular_file(target.project_db_path, ec))
    return fail(AppError::not_found("project database missing at " + target.project_db_path));
  auto project = TRY(open_project_readonly(target.project_db_path));
  auto folder = TRY(project.query_row("SELECT footage_folder FROM projects WHERE id=?1",
                                      [](db::Statement& s) { return s.text(0); }, job.project_id));
  return std::filesystem::path(folder) / *job.output_relpath;
}

Result<std::string> checked_file(const std::filesystem::path& path) {
  std::error_code ec;
  const bool regular = std::filesystem::is_regular_file(path, ec);
  if (!regular) return fail(AppError::invalid("artifact missing: " + path.string()));
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(AppError::io(ec, path.string()));
  if (size == 0) return fail(AppError::invalid("artifact missing: " + path.string()));
  return path.string();
}

}  // namespace

void set_wait_timing(WaitTiming timing) {
  std::lock_guard g(timing_mu);
  timing_value = timing;
}

WaitTiming wait_timing() {
  std::lock_guard g(timing_mu);
  return timing_value;
}

Result<std::vector<std::string>> job_artifacts(db::ControlDb& control, const std::vector<std::string>& job_ids) {
  auto paths = TRY(control.read([&](db::Connection& c) -> Result<std::vector<std::filesystem::path>> {
    std::vector<std::filesystem::path> out;
    for (const auto& id : job_ids) out.push_back(TRY(locate(c, id)));
    return out;
  }));
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(TRY(checked_file(p)));
  return out;
}

std::vector<std::string> existing_artifacts(db::ControlDb& control, const std::vector<std::string>& job_ids) {
  auto paths = control.read([&](db::Connection& c) {
    std::vector<std::filesystem::path> out;
    for (const auto& id : job_ids)
      if (auto p = locate(c, id)) out.push_back(std::move(*p));
    return out;
  });
  std::vector<std::string> out;
  for (const auto& p : paths)
    if (auto f = checked_file(p)) out.push_back(std::move(*f));
  return out;
}

Result<json::Value> wait_for_jobs(const Host& host, const std::string& run_id, const std::string& tool,
                                  const json::Value& request, json::Value output) {
  const auto ids = wait_ids(output);
  const auto op_id = text_member(request, "_operation_id");
  TRY(locked(*host.control, [&](const Locked& l) {
    return l.conn().execute("UPDATE workflow_operations SET data=json_set(data,'$.output',json(?2)) WHERE id=?1",
                            op_id, text_of(output));
  }));
  const std::string op = op_id.value_or("");
  if (ids.empty()) {
    if (tool == "cancel_run" || tool == "cancel_operation" ||
        (tool == "import_external_clip" && is_true(output, "import_committed")))
      return output;
    if (operation_cancelled(host, run_id, op))
      return fail(AppError::other("WORKFLOW_CANCELLED: service completed before cancellation could interrupt it; "
                                  "inspect output"));
    return output;
  }
  const auto project_id = text_member(request, "project_id");
  const auto clip_id = text_member(request, "clip_id");
  std::optional<std::vector<std::pair<std::string, int64_t>>> last;
  for (;;) {
    const WaitTiming t = wait_timing();
    if (operation_cancelled(host, run_id, op)) {
      auto jobs = read_jobs(host, ids);
      const bool all_done = jobs && std::all_of(jobs->begin(), jobs->end(), [](const models::QueueJob& j) {
                              return j.state == models::JobState::Completed;
                            });
      if (!all_done) {
        const bool keep = locked(*host.control, [&](const Locked& l) -> bool {
          auto run = workflow::run(l, run_id);
          if (!run || !is_true(*run, "keepQueueJobs")) return false;
          auto own = l.conn().query_optional(
              "SELECT coalesce(json_extract(data,'$.cancelRequested'),0) FROM workflow_operations WHERE id=?1 AND "
              "run_id=?2",
              [](db::Statement& s) { return s.int64(0) != 0; }, op, run_id);
          return !(own && *own && **own);
        });
        if (keep)
          return fail(AppError::other(fmt::format(
              "WORKFLOW_CANCELLED: the run stopped; queue job(s) {} keep running in Tovra's render queue (get_queue "
              "shows them)",
              join(ids))));
        TRY(cancel_operation(host, run_id, op));
        auto now_jobs = TRY(read_jobs(host, ids));
        const bool active = std::any_of(now_jobs.begin(), now_jobs.end(), [](const models::QueueJob& j) {
          return j.state == models::JobState::Running || j.state == models::JobState::Queued ||
                 queue::worker_active(j.job_id);
        });
        if (!active) return fail(AppError::other("WORKFLOW_CANCELLED"));
        std::this_thread::sleep_for(t.cancel_cycle);
        continue;
      }
    }
    auto jobs = TRY(read_jobs(host, ids));
    std::vector<std::pair<std::string, int64_t>> snap;
    bool any_queued = false;
    for (const auto& j : jobs) {
      snap.emplace_back(state_text(j), j.progress_bp);
      any_queued = any_queued || j.state == models::JobState::Queued;
    }
    const bool touch = !last || *last != snap || any_queued;
    last = snap;
    auto touch_progress = [&](const Locked& l) -> Result<void> {
      if (!touch) return {};
      TRY(l.conn().execute(
          "UPDATE workflow_operations SET data=json_set(data,'$.lastProgressAt',json(?2)) WHERE id=?1 AND "
          "json_extract(data,'$.status')='running'",
          op, number_text(now())));
      return {};
    };
    const bool ends = std::any_of(jobs.begin(), jobs.end(), [](const models::QueueJob& j) {
      return j.state == models::JobState::Failed || j.state == models::JobState::Canceled ||
             j.state == models::JobState::Interrupted || j.state == models::JobState::Paused;
    }) || std::all_of(jobs.begin(), jobs.end(), [](const models::QueueJob& j) {
      return j.state == models::JobState::Completed;
    });
    if (ends) TRY(locked(*host.control, touch_progress));
    for (const auto& j : jobs) {
      if (j.state == models::JobState::Failed)
        return fail(AppError::other(j.error_message.value_or("failed")));
      if (j.state == models::JobState::Canceled) return fail(AppError::other("WORKFLOW_CANCELLED"));
    }
    if (std::all_of(jobs.begin(), jobs.end(),
                    [](const models::QueueJob& j) { return j.state == models::JobState::Completed; })) {
      auto artifacts = TRY(job_artifacts(*host.control, ids));
      json::Value result = json::Value::object();
      json::Value list = json::Value::array();
      for (const auto& j : jobs) list.push_back(job_value(j));
      result["jobs"] = std::move(list);
      result["status"] = "succeeded";
      result["artifacts"] = artifacts;
      for (const char* key : {"warnings", "subtitle_burn", "resolution", "reused", "note", "still_open",
                              "still_open_note", "notes"}) {
        if (!present(output, key)) continue;
        if (std::string_view(key) == "note" && output[key] == kQueuedNote) continue;
        result[key] = output[key];
      }
      return result;
    }
    if (std::any_of(jobs.begin(), jobs.end(), [](const models::QueueJob& j) {
          return j.state == models::JobState::Interrupted || j.state == models::JobState::Paused;
        }))
      return fail(AppError::other("backend job paused/interrupted; retry after recovery"));
    int64_t sum = 0;
    for (const auto& j : jobs) sum += j.progress_bp;
    const int64_t bp = sum / static_cast<int64_t>(jobs.size());
    // The sign of life, the run's progress and the activity entry of one cycle
    // are one commit: the control database syncs every commit to disk, and a
    // hundred waiting operations would otherwise queue on four syncs each a second.
    TRY(host.control->write([&](db::Connection& c) -> Result<void> {
      const Locked l = LockAccess::make(c);
      TRY(touch_progress(l));
      json::Value run = TRY(workflow::run(l, run_id));
      if (run.is_object()) {
        run["progressBp"] = bp;
        run["progressPercent"] = bp / 100;
      }
      TRY(c.execute("UPDATE workflow_runs SET data=?2 WHERE id=?1", run_id, text_of(run)));
      (void)activity_locked(l, {run_id, tool, stage(tool), "running", project_id, clip_id, std::nullopt});
      return {};
    }));
    emit(host);
    std::this_thread::sleep_for(t.cycle);
  }
}

}  // namespace tovra::mcp::workflow
