// Reply notes computed when an operation is read: progress in percent and the
// estimate of the time left. Never stored, never failing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

// Adds `progress_percent` (and `eta_min`) to a queued or running operation reply.
void put_progress_percent(db::ControlDb& control, json::Value& record);
// As above with "now" given.
void put_progress_percent_at(db::ControlDb& control, json::Value& record, int64_t now_ms);

// For an operation whose jobs wait in the render queue: `status` "queued",
// `stage` "waiting" and what it waits for; a running job gives its `stage`.
void put_queue_wait(db::ControlDb& control, json::Value& record, const std::vector<std::string>& job_ids);

// A percentage as the reply shows it: clamped to 0..100, rounded half away from
// zero; a value that is not a number is 0.
int64_t percent_value(double p);

// The fraction of the current source from an analysis step text ("… 3/12 ช่วง…").
double step_fraction(std::string_view step);

}  // namespace tovra::mcp::workflow
