#include "render/brand_look.hpp"

namespace tovra::render::motion {

nlohmann::ordered_json to_json(const BrandLook& look) {
  nlohmann::ordered_json j;
  j["accent"] = look.accent;
  j["bg"] = look.bg;
  j["text"] = look.text;
  j["font"] = look.font;
  j["fontFile"] = look.font_file;
  return j;
}

}  // namespace tovra::render::motion
