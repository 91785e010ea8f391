// Where the user stands in the front-end, and the render-queue view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/codec.hpp"

namespace tovra::bundle {

// The default is the position of a new project; a `nav` object read from JSON
// must name phase, step, maxStep and clipStep.
struct NavB {
  std::string phase = "setup";
  std::int64_t step = 1;
  std::int64_t max_step = 1;
  std::optional<std::string> active_clip;
  std::string clip_step = "storyboard";

  bool operator==(const NavB&) const = default;
  static const json::Schema<NavB>& json_schema();
};

struct QueueViewB {
  std::string job_id;
  std::string clip_id;
  std::string state;
  std::int64_t progress_bp = 0;
  std::optional<std::string> stage;
  std::optional<std::string> error_message;

  bool operator==(const QueueViewB&) const = default;
  static const json::Schema<QueueViewB>& json_schema();
};

}  // namespace tovra::bundle
