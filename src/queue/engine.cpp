#include "queue/engine.hpp"

#include <array>
#include <exception>

#include <fmt/format.h>

#include "analysis/preview.hpp"
#include "db/render_queue.hpp"
#include "db/settings.hpp"
#include "ids.hpp"
#include "log.hpp"
#include "queue/render_permit.hpp"

namespace tovra::queue {

// The identity of a running job and the texts its events carry.
struct QueueEngine::Job {
  std::string job_id;
  std::string clip_id;
  std::string project_id;
  std::string kind;
  std::string variant;

  nlohmann::json payload() const {
    nlohmann::json p = nlohmann::json::object();
    p["jobId"] = job_id;
    p["clipId"] = clip_id;
    p["projectId"] = project_id;
    p["kind"] = kind;
    p["variant"] = variant;
    return p;
  }
};

std::string executor_error_code(std::string_view message) {
  static constexpr std::array<const char*, 5> kMusicCodes = {"BGM_UNKNOWN_TRACK", "BGM_OFFLINE", "BGM_REFUSED",
                                                             "BGM_WRITE", "BGM_CACHE_MISSING"};
  for (const char* code : kMusicCodes)
    if (message.find(code) != std::string_view::npos) return code;
  return kExecutorError;
}

QueueEngine::QueueEngine(db::SharedControl control, SharedSink sink, std::unique_ptr<RenderExecutor> executor)
    : executor_(std::move(executor)),
      worker_id_("worker-" + ids::uuid_v4()),
      control_(control),
      sink_(sink),
      reflector_(std::move(control), std::move(sink)) {}

void QueueEngine::emit(std::string_view name, const nlohmann::json& payload) {
  if (sink_) sink_->emit(name, payload);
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
  auto payload = read_job(job_id).payload();
  payload["error"] = text;
  payload["errorCode"] = kWorkerError;
  emit("render://failed", payload);
}

QueueEngine::Job QueueEngine::read_job(const std::string& job_id) {
  Job job{job_id, "", "", "render", ""};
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

  auto running = job.payload();
  running["state"] = "running";
  emit("render://queue-changed", running);
  reflect_running(job_id);

  ProgressReporter report = [this, &job](int64_t progress_bp, std::string_view stage) {
    auto stored = control_->write([&](db::Connection& c) {
      return db::control::set_progress(c, job.job_id, worker_id_, progress_bp, std::string(stage));
    });
    if (!stored || !*stored) return;
    auto p = job.payload();
    p["progressBp"] = progress_bp;
    p["stage"] = stage;
    emit("render://progress", p);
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
    auto p = job.payload();
    p["error"] = message;
    p["errorCode"] = code;
    emit("render://failed", p);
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
    auto p = job.payload();
    p["output"] = outcome->output ? nlohmann::json(*outcome->output) : nlohmann::json(nullptr);
    emit("render://completed", p);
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
  emit("render://canceled", job.payload());
  return {};
}

}  // namespace tovra::queue
