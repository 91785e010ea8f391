#include "models/queue_job.hpp"

#include "models/json_fields.hpp"

namespace tovra::models {

nlohmann::ordered_json QueueJob::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["job_id"] = job_id;
  j["project_id"] = project_id;
  j["clip_id"] = clip_id;
  j["job_kind"] = job_kind;
  j["variant"] = variant;
  j["state"] = state;
  j["progress_bp"] = progress_bp;
  j["stage"] = optional_value(stage);
  j["queue_seq"] = queue_seq;
  j["error_code"] = optional_value(error_code);
  j["error_message"] = optional_value(error_message);
  j["output_relpath"] = optional_value(output_relpath);
  return j;
}

}  // namespace tovra::models
