// The project record of the IPC boundary: one `projects` row as the front-end
// and agents see it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovra::models {

struct Project {
  std::string id;
  std::string name;
  std::string brand;
  std::string aspect_ratio;
  std::string audio_source;
  std::string production_mode;
  std::string scan_plan;
  bool contact_sheet_checked = false;
  std::string ui_phase;
  int64_t ui_setup_step = 0;
  std::optional<std::string> active_clip_id;
  int64_t revision = 0;

  bool operator==(const Project&) const = default;
};

// Keys in field order, every key present, null for an absent value.
nlohmann::ordered_json to_json(const Project& p);

}  // namespace tovra::models
