#include "models/queue_job.hpp"

#include <nlohmann/json.hpp>

#include "models/json_fields.hpp"

namespace tovra::models {

nlohmann::ordered_json to_json(const QueueJob& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["job_id"] = r.job_id;
  j["project_id"] = r.project_id;
  j["clip_id"] = r.clip_id;
  j["job_kind"] = r.job_kind;
  j["variant"] = r.variant;
  j["state"] = r.state;
  j["progress_bp"] = r.progress_bp;
  j["stage"] = optional_value(r.stage);
  j["queue_seq"] = r.queue_seq;
  j["error_code"] = optional_value(r.error_code);
  j["error_message"] = optional_value(r.error_message);
  j["output_relpath"] = optional_value(r.output_relpath);
  return j;
}

}  // namespace tovra::models
