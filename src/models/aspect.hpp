// Reading a clip's output aspect: a width:height ratio or an exact pixel size.
#pragma once

#include <string_view>

#include "error.hpp"

namespace tovra::models {

struct AspectSize {
  double width = 0;
  double height = 0;
  bool operator==(const AspectSize&) const = default;
};

// "w:h" (digits and "." only, positive, ratio within 1/960..960), or a pixel size
// "WxH" / "WXH" / "W×H" (integers 16..8192, rounded down to even). Pure.
Result<AspectSize> validate_aspect(std::string_view text);

}  // namespace tovra::models
