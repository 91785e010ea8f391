#include "models/project.hpp"

#include <nlohmann/json.hpp>

#include "models/json_fields.hpp"

namespace tovra::models {

nlohmann::ordered_json to_json(const Project& p) {
  nlohmann::ordered_json j;
  j["id"] = p.id;
  j["name"] = p.name;
  j["brand"] = p.brand;
  j["aspect_ratio"] = p.aspect_ratio;
  j["audio_source"] = p.audio_source;
  j["production_mode"] = p.production_mode;
  j["scan_plan"] = p.scan_plan;
  j["contact_sheet_checked"] = p.contact_sheet_checked;
  j["ui_phase"] = p.ui_phase;
  j["ui_setup_step"] = p.ui_setup_step;
  j["active_clip_id"] = optional_value(p.active_clip_id);
  j["revision"] = p.revision;
  return j;
}

}  // namespace tovra::models
