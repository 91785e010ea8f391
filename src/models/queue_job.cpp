#include "models/queue_job.hpp"

#include <nlohmann/json.hpp>

#include "json/enum_names.hpp"
#include "models/json_fields.hpp"

namespace tovra::models {

std::string_view wire_name(JobState state) { return json::EnumNames<JobState>::names[static_cast<size_t>(state)]; }

std::optional<JobState> job_state_named(std::string_view name) {
  const auto& names = json::EnumNames<JobState>::names;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<JobState>(i);
  return std::nullopt;
}

std::string_view wire_name(JobKind kind) { return json::enum_name(kind); }

std::optional<JobKind> job_kind_named(std::string_view name) { return json::enum_named<JobKind>(name); }

nlohmann::ordered_json to_json(const QueueJob& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["job_id"] = r.job_id;
  j["project_id"] = r.project_id;
  j["clip_id"] = r.clip_id;
  j["job_kind"] = r.job_kind;
  j["variant"] = r.variant;
  j["state"] = std::string(wire_name(r.state));
  j["progress_bp"] = r.progress_bp;
  j["stage"] = optional_value(r.stage);
  j["queue_seq"] = r.queue_seq;
  j["error_code"] = optional_value(r.error_code);
  j["error_message"] = optional_value(r.error_message);
  j["output_relpath"] = optional_value(r.output_relpath);
  return j;
}

}  // namespace tovra::models
