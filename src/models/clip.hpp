// The clip record of the IPC boundary: one `clips` row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "json/enum_names.hpp"

namespace tovra::models {

// Where a clip stands in its making; stored by its wire name.
enum class ClipStatus { Draft, Ready, Queued, Rendering, Blocked, Failed, Done };

}  // namespace tovra::models

template <>
struct tovra::json::EnumNames<tovra::models::ClipStatus> {
  static constexpr std::array<std::string_view, 7> names{"draft",   "ready",  "queued", "rendering",
                                                         "blocked", "failed", "done"};
};

namespace tovra::models {

// The status a stored text names exactly; none for any other text (the
// bundle keeps whatever text it was given).
inline std::optional<ClipStatus> clip_status(std::string_view text) { return json::enum_named<ClipStatus>(text); }
inline std::string_view wire_name(ClipStatus status) { return json::enum_name(status); }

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
