// The clip record of the IPC boundary: one `clips` row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovra::models {

struct Clip {
  std::string id;
  std::string project_id;
  std::optional<std::string> concept_id;
  int64_t ordinal = 0;
  std::string name;
  std::string current_step;
  std::string status;
  int64_t revision = 0;

  bool operator==(const Clip&) const = default;
};

// Keys in field order, every key present, null for an absent value.
nlohmann::ordered_json to_json(const Clip& c);

}  // namespace tovra::models
