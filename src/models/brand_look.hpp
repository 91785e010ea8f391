// The brand look that motion cards and graphics are drawn in. Colours and the
// font file are kept as given; readers decide what a malformed value means.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovra::models {

struct BrandLook {
  std::string accent;
  std::string bg;
  std::string text;
  std::string font;
  std::string font_file;

  bool operator==(const BrandLook&) const = default;
};

// {"accent","bg","text","font","fontFile"}, in that order, always present.
nlohmann::ordered_json to_json(const BrandLook& look);

}  // namespace tovra::models
