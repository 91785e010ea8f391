#include "models/clip.hpp"

#include <nlohmann/json.hpp>

#include "models/json_fields.hpp"

namespace tovra::models {

nlohmann::ordered_json to_json(const Clip& c) {
  nlohmann::ordered_json j;
  j["id"] = c.id;
  j["project_id"] = c.project_id;
  j["concept_id"] = optional_value(c.concept_id);
  j["ordinal"] = c.ordinal;
  j["name"] = c.name;
  j["current_step"] = c.current_step;
  j["status"] = c.status;
  j["revision"] = c.revision;
  return j;
}

}  // namespace tovra::models
