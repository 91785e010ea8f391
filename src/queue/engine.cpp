#include "queue/engine.hpp"

#include <array>
#include <exception>

#include <fmt/format.h>

#include "analysis/preview.hpp"
#include "db/render_queue.hpp"
#include "db/settings.hpp"
#include "ids.hpp"
#include "json/codec.hpp"
#include "log.hpp"
#include "models/queue_job.hpp"
#include "queue/render_permit.hpp"

namespace tovra::queue {

// The payload of every render queue event: the job's five identifying keys and
// what the event adds. The keys go out in byte order, as the interface has
// always received them.
struct RenderEvent {
  std::string clip_id;
  std::optional<std::string> error;
  std::optional<std::string> error_code;
  std::string job_id;
  std::string kind;
  std::optional<std::optional<std::string>> output;  // completed only; null when there is none
  std::optional<std::int64_t> progress_bp;
  std::string project_id;
  std::optional<std::string> stage;
  std::optional<std::string> state;
  std::string variant;

  static const json::Schema<RenderEvent>& json_schema() {
    using json::Emit;
    using json::Need;
    static const json::Schema<RenderEvent> s(
        "RenderEvent", json::UnknownKeys::Refuse,
        {json::field<&RenderEvent::clip_id>("clipId"),
         json::field<&RenderEvent::error>("error", Need::Defaulted, Emit::UnlessNull),
         json::field<&RenderEvent::error_code>("errorCode", Need::Defaulted, Emit::UnlessNull),
         json::field<&RenderEvent::job_id>("jobId"),
         json::field<&RenderEvent::kind>("kind"),
         json::field<&RenderEvent::output>("output", Need::Defaulted, Emit::UnlessNull),
         json::field<&RenderEvent::progress_bp>("progressBp", Need::Defaulted, Emit::UnlessNull),
         json::field<&RenderEvent::project_id>("projectId"),
         json::field<&RenderEvent::stage>("stage", Need::Defaulted, Emit::UnlessNull),
         json::field<&RenderEvent::state>("state", Need::Defaulted, Emit::UnlessNull),
         json::field<&RenderEvent::variant>("variant")});
    return s;
  }
};

// The identity of a running job and the texts its events carry.
struct QueueEngine::Job {
  std::string job_id;
  std::string clip_id;
  std::string project_id;
  std::string kind;
  std::string variant;

  RenderEvent event() const {
    RenderEvent event;
    event.clip_id = clip_id;
    event.job_id = job_id;
    event.kind = kind;
    event.project_id = project_id;
    event.variant = variant;
    return event;
  }
};

std::string executor_error_code(std::string_view message) {
  static constexpr std::array<const char*, 5> kMusicCodes = {"BGM_UNKNOWN_TRACK", "BGM_OFFLINE", "BGM_REFUSED",
                                                             "BGM_WRITE", "BGM_CACHE_MISSING"};
  for (const char* code : kMusicCodes)
    if (message.find(code) != std::string_view::npos) return code;
  return kExecutorError;
}

QueueEngine::QueueEngine(db::SharedControl control, events::SharedSink sink, std::unique_ptr<RenderExecutor> executor)
    : executor_(std::move(executor)),
      worker_id_("worker-" + ids::uuid_v4()),
      control_(control),
      sink_(sink),
      reflector_(std::move(control), std::move(sink)) {}

void QueueEngine::emit(std::string_view name, const RenderEvent& event) {
  if (sink_) sink_->emit(name, events::Payload(json::to_compact(event)));
}

Result<void> QueueEngine::pump(std::stop_token stop) {
  for (;;) {
    // A job still running in this process keeps its row however long its current
    // stage is silent: handing it out again would run it twice.
    (void)control_->write([](db::Connection& c) { return db::control::requeue_expired_leases(c, worker_active); });
    const int64_t limit =
        TRY(control_->read([](db::Connection& c) { return db::control::get_settings(c); })).render_concurrency;
    // Taken before the claim, so background warm-ups give way even when no job waits.
    auto permit = queue_render_permit(stop);
    if (!permit) return {};
    auto claimed = control_->write([&](db::Connection& c) { return db::control::claim_next(c, worker_id_, limit); });
    if (!claimed) return fail(claimed.error());
    if (!*claimed) return {};
    const std::string job_id = **claimed;
    if (auto ran = run_job(job_id); !ran) record_worker_error(job_id, ran.error());
  }
}

void QueueEngine::record_worker_error(const std::string& job_id, const AppError& error) {
  const std::string text = error.display();
  log::error(kLogTarget, fmt::format("render job {} errored: {}", job_id, text));
  auto recorded = control_->write(
      [&](db::Connection& c) { return db::control::fail_job(c, job_id, worker_id_, kWorkerError, text); });
  if (!recorded || !*recorded) return;
  // The job's start was mirrored into the project database; without its failure
  // there too, the clip would show "rendering" until some later job of it ends.
  reflector_.reflect_result(job_id, {.end = JobEnd::Failed,
                                     .output = std::nullopt,
                                     .error_code = kWorkerError,
                                     .error_message = text});
  auto event = read_job(job_id).event();
  event.error = text;
  event.error_code = kWorkerError;
  emit(events::kRenderFailed, event);
}

QueueEngine::Job QueueEngine::read_job(const std::string& job_id) {
  Job job{job_id, "", "", std::string(models::wire_name(models::JobKind::Render)), ""};
  control_->read([&](db::Connection& c) {
    if (auto target = db::control::job_target(c, job_id)) {
      job.clip_id = target->clip_id;
      job.project_id = target->project_id;
    }
    if (auto work = db::control::job_work(c, job_id)) {
      job.kind = work->job_kind;
      job.variant = work->variant;
    }
  });
  return job;
}

Result<void> QueueEngine::run_job(const std::string& job_id) {
  ActiveWorker active(job_id);
  const Job job = read_job(job_id);

  auto running = job.event();
  running.state = "running";
  emit(events::kRenderQueueChanged, running);
  reflect_running(job_id);

  ProgressReporter report = [this, &job](int64_t progress_bp, std::string_view stage) {
    auto stored = control_->write([&](db::Connection& c) {
      return db::control::set_progress(c, job.job_id, worker_id_, progress_bp, std::string(stage));
    });
    if (!stored || !*stored) return;
    auto event = job.event();
    event.progress_bp = progress_bp;
    event.stage = std::string(stage);
    emit(events::kRenderProgress, event);
  };
  CancelCheck canceled = [this, &job] {
    return control_->read([&](db::Connection& c) { return db::control::cancel_requested(c, job.job_id); });
  };

  Result<JobOutcome> outcome = [&]() -> Result<JobOutcome> {
    auto hold = analysis::preview::cpu_hold();
    // An executor that throws fails its job like one that returns an error; nothing
    // escapes the worker's thread.
    try {
      return executor_->run(job_id, report, canceled);
    } catch (const std::exception& e) {
      return fail(AppError::other(e.what()));
    } catch (...) {
      return fail(AppError::other("render executor failed"));
    }
  }();
  return settle(job, std::move(outcome));
}

Result<void> QueueEngine::settle(const Job& job, Result<JobOutcome> outcome) {
  if (!outcome) {
    const std::string message = outcome.error().display();
    const std::string code = executor_error_code(message);
    bool changed = TRY(control_->write(
        [&](db::Connection& c) { return db::control::fail_job(c, job.job_id, worker_id_, code, message); }));
    if (!changed) return {};
    reflect_result(job.job_id,
                   {.end = JobEnd::Failed, .output = std::nullopt, .error_code = code, .error_message = message});
    auto event = job.event();
    event.error = message;
    event.error_code = code;
    emit(events::kRenderFailed, event);
    return {};
  }
  if (outcome->kind == JobOutcome::Kind::Canceled) return finish_canceled(job);

  bool changed = TRY(control_->write(
      [&](db::Connection& c) { return db::control::complete(c, job.job_id, worker_id_, outcome->output); }));
  if (changed) {
    reflect_result(job.job_id, {.end = JobEnd::Completed,
                                .output = outcome->output,
                                .error_code = std::nullopt,
                                .error_message = std::nullopt});
    auto event = job.event();
    event.output = outcome->output;
    emit(events::kRenderCompleted, event);
    return {};
  }
  // A completion is refused for a job whose cancel was asked for meanwhile.
  bool cancel_asked =
      control_->read([&](db::Connection& c) { return db::control::cancel_requested(c, job.job_id); });
  if (cancel_asked) return finish_canceled(job);
  return {};
}

Result<void> QueueEngine::finish_canceled(const Job& job) {
  bool changed = TRY(
      control_->write([&](db::Connection& c) { return db::control::cancel_finish(c, job.job_id, worker_id_); }));
  if (!changed) return {};
  reflect_result(job.job_id, {.end = JobEnd::Canceled,
                              .output = std::nullopt,
                              .error_code = std::nullopt,
                              .error_message = std::nullopt});
  emit(events::kRenderCanceled, job.event());
  return {};
}

}  // namespace tovra::queue
