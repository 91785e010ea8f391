#include "models/project_summary.hpp"

#include "models/json_fields.hpp"

namespace tovra::models {

nlohmann::ordered_json ProjectSummary::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["project_id"] = project_id;
  j["name"] = name;
  j["footage_folder"] = footage_folder;
  j["project_db_path"] = project_db_path;
  j["last_opened_at_ms"] = optional_value(last_opened_at_ms);
  j["unavailable_reason"] = optional_value(unavailable_reason);
  j["status"] = status;
  j["meta"] = meta;
  j["updated_at_ms"] = updated_at_ms;
  j["created_at_ms"] = created_at_ms;
  j["cover_frames"] = cover.cover_frames;
  j["done_thumbs"] = cover.done_thumbs;
  j["footage_count"] = cover.footage_count;
  return j;
}

}  // namespace tovra::models
