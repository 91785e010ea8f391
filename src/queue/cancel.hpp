// The user's cancel of one render queue job, the same from every place that
// offers it: the row is canceled (or a running job is asked to stop), a canceled
// render gives its clip back the status it had before it was queued, the
// interface hears "render://canceled", and the worker is woken.
#pragma once

#include <functional>
#include <string>

#include "db/control_db.hpp"
#include "events.hpp"

namespace tovra::queue {

struct CancelHost {
  db::ControlDb& control;
  events::Sink* sink = nullptr;
  std::function<void()> wake_worker;
};

// An id that names no queue job gives the not-found failure "job <id>". A job
// already finished is left as it is. A running job is only asked to stop: its
// worker writes the outcome and announces it when the executor has stopped.
Result<void> cancel_queue_job(const CancelHost& host, const std::string& job_id);

}  // namespace tovra::queue
