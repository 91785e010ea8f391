// How sharp a clip's output will be: scenes whose source picture is enlarged
// on output, and a warning when the sources are smaller than the output size.
// The output size of a clip is not worked out here yet, so nothing is found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"

namespace tovra::render::spec {

struct Magnified {
  int64_t ordinal = 0;
  int64_t width = 0;   // source pixels shown
  int64_t height = 0;
  double factor = 1.0;  // enlargement on output
};

std::vector<Magnified> scene_magnification(db::Connection& project, const std::string& clip_id);
std::optional<std::string> clip_resolution_warning(db::Connection& project, const std::string& clip_id);

}  // namespace tovra::render::spec
