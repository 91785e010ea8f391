#include "bundle/font_diagnostics.hpp"

#include <tuple>

#include <unicode/unistr.h>

namespace tovra::bundle {

using render::composition::FontDiagnostic;

namespace {

std::string lower(const std::string& s) {
  std::string out;
  icu::UnicodeString::fromUTF8(s).toLower().toUTF8String(out);
  return out;
}

std::tuple<std::string, std::uint16_t, std::string> face_key(const FontDiagnostic& d) {
  return {lower(d.requested_family), d.requested_weight, lower(d.requested_style)};
}

}  // namespace

std::optional<std::vector<FontDiagnostic>> composition_font_diagnostics(const std::string&) { return std::nullopt; }

void add_font_diagnostics(std::vector<FontDiagnostic>& list, const std::vector<FontDiagnostic>& more) {
  for (const auto& d : more) {
    auto key = face_key(d);
    bool seen = false;
    for (const auto& have : list) {
      if (face_key(have) == key) {
        seen = true;
        break;
      }
    }
    if (!seen) list.push_back(d);
  }
}

std::vector<FontDiagnostic> clip_font_diagnostics(const std::vector<SceneB>& scenes) {
  std::vector<FontDiagnostic> out;
  for (const auto& scene : scenes) {
    if (!scene.motion_spec_json) continue;
    if (auto found = composition_font_diagnostics(*scene.motion_spec_json)) add_font_diagnostics(out, *found);
  }
  return out;
}

}  // namespace tovra::bundle
