#include "models/brand_look.hpp"

#include <nlohmann/json.hpp>

namespace tovra::models {

nlohmann::ordered_json to_json(const BrandLook& look) {
  nlohmann::ordered_json j;
  j["accent"] = look.accent;
  j["bg"] = look.bg;
  j["text"] = look.text;
  j["font"] = look.font;
  j["fontFile"] = look.font_file;
  return j;
}

}  // namespace tovra::models
