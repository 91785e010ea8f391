#include "commands/queue.hpp"

#include "agent/log_tail.hpp"
#include "binaries/binaries.hpp"
#include "db/ai_jobs.hpp"
#include "db/clips.hpp"
#include "db/render_queue.hpp"
#include "json/write.hpp"
#include "mcp/media/remember_master.hpp"
#include "mcp/user_cancel/render_gate.hpp"
#include "project_control/claim.hpp"
#include "project_control/gate.hpp"
#include "text/utf8.hpp"
#include "time.hpp"

namespace tovra::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kProjectQueueLimit = 20;

Result<void> lift_user_cancel_block(const Services& s, const std::string& project_id) {
  TRY(s.control->read([&](db::Connection& c) {
    return c.execute("DELETE FROM render_user_cancel_blocks WHERE project_id=?1", project_id);
  }));
  return {};
}

struct ClipTarget {
  std::int64_t revision = 0;
  std::string db_path;
};

// Under the gate and the user's control check: the clip's revision and the
// open project's database path.
Result<ClipTarget> clip_target(const Services& s, const std::string& project_id, const std::string& clip_id) {
  auto gate = project_control::gate(project_id)->lock();
  TRY(check_user_controls(*s.control, project_id));
  return with_project(s, project_id, [&](db::Connection& c) -> Result<ClipTarget> {
    auto revision = TRY(c.query_optional(
        "SELECT revision FROM clips WHERE id = ?1", [](db::Statement& q) { return q.int64(0); }, clip_id));
    if (!revision) return fail(AppError::not_found("clip " + clip_id));
    return ClipTarget{*revision, text::to_valid_utf8(s.project->handle->db_path.string())};
  });
}

Result<Enqueued> enqueue(const Services& s, const std::string& project_id, const std::string& clip_id,
                         const ClipTarget& target, const std::optional<std::string>& payload) {
  db::control::EnqueueRequest request{.project_id = project_id,
                                      .clip_id = clip_id,
                                      .project_db_path = target.db_path,
                                      .input_revision = target.revision,
                                      .job_kind = "render",
                                      .variant = "",
                                      .payload_json = payload};
  auto made = TRY(s.control->write(
      [&](db::Connection& c) { return db::control::enqueue_kind(c, project_control::check_current, request); }));
  return Enqueued{made.job_id, made.queued};
}


void wake(const Services& s) {
  if (s.wake_queue) s.wake_queue();
}

CancelReply reply_of(const db::control::CancelOutcome& outcome) {
  using Kind = db::control::CancelOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Canceled: return {"dropped", outcome.job_id};
    case Kind::Stopping: return {"stopping", outcome.job_id};
    case Kind::NoLiveJob: break;
  }
  return {"none", std::nullopt};
}

}  // namespace

Result<std::string> enqueue_render(const Services& s, const std::string& project_id, const std::string& clip_id) {
  TRY(lift_user_cancel_block(s, project_id));
  return TRY(enqueue_render_created(s, project_id, clip_id, std::nullopt)).job_id;
}

Result<Enqueued> enqueue_render_created(const Services& s, const std::string& project_id, const std::string& clip_id,
                                        const std::optional<std::string>& payload_json) {
  TRY(s.control->read([&](db::Connection& c) { return mcp::user_cancel::render_gate(c, project_id); }));
  TRY(binaries::require_both());
  const ClipTarget target = TRY(clip_target(s, project_id, clip_id));
  Enqueued made = TRY(enqueue(s, project_id, clip_id, target, payload_json));
  if (made.queued_now) {
    TRY(with_project_write(s, project_id, [&](db::Connection& c) -> Result<void> {
      TRY(mcp::media::remember_master(c, project_id, clip_id, made.job_id));
      return db::project::set_clip_status(c, clip_id, "queued");
    }));
  }
  wake(s);
  return made;
}

Result<std::vector<models::QueueJob>> list_queue(const Services& s) {
  return s.control->read([](db::Connection& c) { return db::control::list_jobs(c); });
}

Result<std::vector<models::QueueJob>> list_project_queue(const Services& s, const std::string& project_id) {
  return s.control->read(
      [&](db::Connection& c) { return db::control::list_project_jobs(c, project_id, kProjectQueueLimit); });
}

Result<CancelReply> cancel_render(const Services& s, const std::string& project_id, const std::string& clip_id) {
  TRY(check_user_controls(*s.control, project_id));
  return cancel_render_inner(s, project_id, clip_id);
}

Result<CancelReply> cancel_render_inner(const Services& s, const std::string& project_id, const std::string& clip_id) {
  auto outcome = TRY(s.control->write([&](db::Connection& c) {
    return db::control::request_cancel_kind(c, project_id, clip_id, "render", "");
  }));
  CancelReply reply = reply_of(outcome);
  if (reply.outcome != "dropped") return reply;
  TRY(with_project(s, project_id, [&](db::Connection& c) -> Result<void> {
    const std::string status = db::project::status_after_cancel(c, clip_id);
    TRY(c.execute("UPDATE clips SET status = ?2, revision = revision + 1, updated_at_ms = ?3 WHERE id = ?1", clip_id,
                  status, now_ms()));
    return {};
  }));
  if (s.sink) {
    json::Writer w;
    w.begin_object();
    w.key("jobId");
    w.string(*reply.job_id);
    w.key("clipId");
    w.string(clip_id);
    w.key("projectId");
    w.string(project_id);
    w.end_object();
    s.sink->emit(events::kRenderCanceled, events::Payload(w.take()));
  }
  wake(s);
  return reply;
}

Result<CancelReply> cancel_queue_job_inner(const Services& s, const std::string& job_id) {
  models::QueueJob job;
  auto outcome = TRY(s.control->write([&](db::Connection& c) -> Result<db::control::CancelOutcome> {
    job = TRY(db::control::get_job(c, job_id));
    return db::control::request_cancel_job(c, job_id);
  }));
  CancelReply reply = reply_of(outcome);
  if (reply.outcome != "dropped") return reply;
  if (job.job_kind == "render") {
    TRY(with_project(s, job.project_id, [&](db::Connection& c) {
      return db::project::set_clip_status(c, job.clip_id, db::project::status_after_cancel(c, job.clip_id));
    }));
  }
  if (s.sink) {
    json::Writer w;
    w.begin_object();
    w.key("jobId");
    w.string(job.job_id);
    w.key("clipId");
    w.string(job.clip_id);
    w.key("projectId");
    w.string(job.project_id);
    w.key("kind");
    w.string(job.job_kind);
    w.key("variant");
    w.string(job.variant);
    w.end_object();
    s.sink->emit(events::kRenderCanceled, events::Payload(w.take()));
  }
  wake(s);
  return reply;
}

Result<std::string> retry_render(const Services& s, const std::string& project_id, const std::string& clip_id) {
  TRY(lift_user_cancel_block(s, project_id));
  return retry_render_inner(s, project_id, clip_id);
}

Result<std::string> retry_render_inner(const Services& s, const std::string& project_id, const std::string& clip_id) {
  const ClipTarget target = TRY(clip_target(s, project_id, clip_id));
  Enqueued made = TRY(enqueue(s, project_id, clip_id, target, std::nullopt));
  if (made.queued_now) {
    TRY(with_project_write(
        s, project_id, [&](db::Connection& c) { return db::project::set_clip_status(c, clip_id, "queued"); }));
  }
  wake(s);
  return made.job_id;
}

Result<models::Clip> create_clip(const Services& s, const std::string& project_id, const std::string& name,
                                 const std::string& hook) {
  return with_project_write(s, project_id, [&](db::Connection& c) -> Result<models::Clip> {
    auto id = TRY(db::project::create_clip(c, project_id, std::nullopt, name, hook));
    for (auto& clip : TRY(db::project::list_clips(c, project_id)))
      if (clip.id == id) return clip;
    return fail(AppError::other("clip vanished after insert"));
  });
}

Result<void> import_cut_spec(const Services&, const std::string&, const std::string&, const std::string&) {
  return fail(AppError::invalid("DEV_ONLY import_cut_spec"));
}

namespace {

// Component by component: "Footage2" is not inside "Footage".
bool inside(const fs::path& folder, const fs::path& file) {
  auto f = folder.begin();
  auto p = file.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == file.end() || *f != *p) return false;
  }
  return true;
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

Result<void> open_finished_video(const Services& s, const std::string& project_id, const std::string& path,
                                 bool reveal) {
  auto footage = TRY(with_project(s, project_id, [&](db::Connection& c) {
    return c.query_row(
        "SELECT footage_folder FROM projects WHERE id = ?1", [](db::Statement& q) { return q.text(0); }, project_id);
  }));
  std::error_code ec;
  const fs::path folder = fs::canonical(footage, ec);
  if (ec) return fail(AppError::io(ec, "footage folder " + footage));
  const fs::path file = fs::canonical(path, ec);
  if (ec) return fail(AppError::invalid("VIDEO_NOT_FOUND: ไม่พบไฟล์วิดีโอนี้แล้ว อาจถูกย้ายหรือลบ"));
  std::string ext = file.extension().string();
  ext = ext.empty() ? "" : ascii_lower(ext.substr(1));
  const bool allowed = inside(folder, file) && fs::is_regular_file(file, ec) && ext.size() == 3 &&
                       (ext == "mp4" || ext == "mov" || ext == "m4v");
  if (!allowed) return fail(AppError::invalid("VIDEO_NOT_ALLOWED: เปิดได้เฉพาะไฟล์วิดีโอในโฟลเดอร์ของโปรเจกต์นี้"));
  if (!s.open_file) return fail(AppError::invalid("เปิดไฟล์ไม่สำเร็จ: no desktop opener"));
  if (auto opened = s.open_file(file, reveal); !opened)
    return fail(AppError::invalid("เปิดไฟล์ไม่สำเร็จ: " + opened.error().display()));
  return {};
}

Result<std::string> ai_job_log(const Services& s, const std::string& job_id, std::optional<std::uint64_t> max_lines) {
  auto job = TRY(s.control->read([&](db::Connection& c) { return db::ai::get(c, job_id); }));
  if (!job.log_path) return std::string();
  return agent::log_tail(*job.log_path, max_lines.value_or(20));
}

Result<std::string> ai_cancel_job(const Services& s, const std::string& job_id) {
  auto outcome = TRY(s.control->read([&](db::Connection& c) { return db::ai::request_cancel(c, job_id); }));
  switch (outcome) {
    case db::ai::CancelOutcome::Canceled:
      if (s.sink) {
        json::Writer w;
        w.begin_object();
        w.key("jobId");
        w.string(job_id);
        w.key("state");
        w.string("canceled");
        w.end_object();
        s.sink->emit(events::kAiJobChanged, events::Payload(w.take()));
      }
      return std::string("dropped");
    case db::ai::CancelOutcome::Stopping: return std::string("stopping");
    case db::ai::CancelOutcome::NotLive: break;
  }
  return std::string("none");
}

Result<std::vector<db::connections::DesktopConnection>> desktop_connections(const Services& s) {
  // The MCP endpoint's activity record is not kept yet: every last-seen time
  // stays unknown.
  return s.control->read([](db::Connection& c) { return db::connections::list(c); });
}

}  // namespace tovra::commands
