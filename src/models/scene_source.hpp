// Where a storyboard scene's picture comes from; stored and sent by its wire name.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "json/enum_names.hpp"

namespace tovra::models {

// Footage: a span of a footage file; mixed: footage with motion drawn over it;
// motion: a picture drawn by the motion renderer alone.
enum class SceneSource { Footage, Mixed, Motion };

}  // namespace tovra::models

template <>
struct tovra::json::EnumNames<tovra::models::SceneSource> {
  static constexpr std::array<std::string_view, 3> names{"footage", "mixed", "motion"};
};

namespace tovra::models {

// The source a stored text names exactly; none for any other text (scene
// records keep whatever text they were given).
inline std::optional<SceneSource> scene_source(std::string_view text) { return json::enum_named<SceneSource>(text); }

// Footage or mixed: the scene shows a span of a footage file.
inline bool shows_footage(std::string_view text) {
  const auto source = scene_source(text);
  return source == SceneSource::Footage || source == SceneSource::Mixed;
}

inline bool is_motion(std::string_view text) { return scene_source(text) == SceneSource::Motion; }

}  // namespace tovra::models
