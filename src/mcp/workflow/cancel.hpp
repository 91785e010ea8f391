// Cooperative cancellation: a flag in the records and a cancel request to each
// render job an operation started; the work itself asks and stops.
#pragma once

#include <string>
#include <vector>

#include "mcp/workflow/records.hpp"
#include "models/queue_job.hpp"

namespace tovra::mcp::workflow {

// Asks one operation (and the render jobs its output names) to stop.
Result<void> cancel_operation(const Host& host, const std::string& run_id, const std::string& operation_id);

// Whether the operation or its run was asked to stop; an unreadable run counts as stopped.
bool operation_cancelled(const Host& host, const std::string& run_id, const std::string& operation_id);

// The run's render jobs that can still be stopped, each once, in operation order.
Result<std::vector<models::QueueJob>> cancellable_jobs_of(const Locked& lock, const std::string& run_id);

// The window's Cancel: submits a cancel_run under a fresh "window-cancel-" key.
Result<json::Value> cancel_workflow_run(const Host& host, const std::string& run_id);

// Requests the cancel of one render-queue job: a waiting job is canceled at once
// and announced, a running one is asked to stop; the queue worker is woken.
Result<void> cancel_queue_job_inner(const Host& host, const std::string& job_id);

}  // namespace tovra::mcp::workflow
