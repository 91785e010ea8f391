#include "models/project_summary.hpp"

#include <nlohmann/json.hpp>

#include "models/json_fields.hpp"

namespace tovra::models {

nlohmann::ordered_json to_json(const ProjectSummary& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["project_id"] = r.project_id;
  j["name"] = r.name;
  j["footage_folder"] = r.footage_folder;
  j["project_db_path"] = r.project_db_path;
  j["last_opened_at_ms"] = optional_value(r.last_opened_at_ms);
  j["unavailable_reason"] = optional_value(r.unavailable_reason);
  j["status"] = r.status;
  j["meta"] = r.meta;
  j["updated_at_ms"] = r.updated_at_ms;
  j["created_at_ms"] = r.created_at_ms;
  j["cover_frames"] = r.cover.cover_frames;
  j["done_thumbs"] = r.cover.done_thumbs;
  j["footage_count"] = r.cover.footage_count;
  return j;
}

}  // namespace tovra::models
