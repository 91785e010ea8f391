// The render queue's commands: queue a clip's render, list, cancel and retry,
// add a clip, open a finished video; and the AI-job log, cancel and the
// desktop agent pairings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/open_project.hpp"
#include "db/pairings.hpp"
#include "models/clip.hpp"
#include "models/queue_job.hpp"

namespace tovra::commands {

struct Enqueued {
  std::string job_id;
  bool queued_now = false;
};

// "dropped", "stopping" or "none", with the job's id (none with "none").
struct CancelReply {
  std::string outcome;
  std::optional<std::string> job_id;
};

// Lifts the project's user-cancel block (an explicit request of the user),
// then queues the clip's render.
Result<std::string> enqueue_render(const Services& s, const std::string& project_id, const std::string& clip_id);
// Queues the clip's render, or answers its live render job.
Result<Enqueued> enqueue_render_created(const Services& s, const std::string& project_id, const std::string& clip_id,
                                        const std::optional<std::string>& payload_json);
Result<std::vector<models::QueueJob>> list_queue(const Services& s);
Result<std::vector<models::QueueJob>> list_project_queue(const Services& s, const std::string& project_id);
Result<CancelReply> cancel_render(const Services& s, const std::string& project_id, const std::string& clip_id);
Result<CancelReply> cancel_render_inner(const Services& s, const std::string& project_id, const std::string& clip_id);
// Cancels one queue job of any kind by its id; a dropped render gives its
// clip back its status.
Result<CancelReply> cancel_queue_job_inner(const Services& s, const std::string& job_id);
Result<std::string> retry_render(const Services& s, const std::string& project_id, const std::string& clip_id);
Result<std::string> retry_render_inner(const Services& s, const std::string& project_id, const std::string& clip_id);
Result<models::Clip> create_clip(const Services& s, const std::string& project_id, const std::string& name,
                                 const std::string& hook);
Result<void> import_cut_spec(const Services& s, const std::string& project_id, const std::string& clip_id,
                             const std::string& spec_path);
// Opens (or reveals) a video file that lies inside the project's footage folder.
Result<void> open_finished_video(const Services& s, const std::string& project_id, const std::string& path,
                                 bool reveal);

Result<std::string> ai_job_log(const Services& s, const std::string& job_id, std::optional<std::uint64_t> max_lines);
Result<std::string> ai_cancel_job(const Services& s, const std::string& job_id);
Result<std::vector<db::connections::DesktopConnection>> desktop_connections(const Services& s);

}  // namespace tovra::commands
