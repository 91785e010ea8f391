// One storyboard scene of a clip as the bundle carries it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"

namespace tovra::bundle {

struct SceneB {
  std::string id;
  std::int64_t no = 0;
  std::string title;
  std::string sketch;
  std::string vo;
  std::string why;
  std::string ai_note;
  std::string label;
  std::string src;
  std::optional<std::string> footage_file;
  std::optional<std::int64_t> footage_start_ms;
  std::optional<std::int64_t> footage_duration_ms;
  std::optional<std::string> source_hash;
  std::vector<std::string> frame_ids;
  std::optional<std::string> motion_spec_json;
  std::optional<std::string> editable_motion_json;
  std::optional<std::string> framing_json;    // left out when null
  std::optional<std::string> framing_space;   // left out when null
  std::optional<std::string> motion_space;    // left out when null
  std::optional<std::string> voice;           // left out when null
  std::optional<std::string> voice_direction; // left out when null
  std::string preview_revision;               // derived by the load

  // Every field but `previewRevision`: a scene that comes back with a stale
  // preview key still counts as unchanged.
  friend bool operator==(const SceneB& a, const SceneB& b);
  static const json::Schema<SceneB>& json_schema();
};

// "Scene {no} visual: {sketch}" for every scene, in list order.
std::vector<std::string> scene_lines(const std::vector<SceneB>& scenes);
// The first scene whose id equals `scene_id` byte for byte, or none.
const SceneB* scene_for_line(const std::vector<SceneB>& scenes, std::string_view scene_id);

}  // namespace tovra::bundle
