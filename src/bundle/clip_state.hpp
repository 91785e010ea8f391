// Everything the bundle carries about one clip beyond its board row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bundle/cue.hpp"
#include "bundle/scene.hpp"
#include "bundle/scene_fix.hpp"
#include "json/codec.hpp"
#include "render/composition/font_diagnostic.hpp"
#include "render/imported_audio/imported_narration.hpp"

namespace tovra::bundle {

struct ClipStateB {
  std::vector<SceneB> scenes;
  std::vector<render::composition::FontDiagnostic> font_diagnostics;
  json::Map<bool> scene_approved;
  json::Map<std::string> scene_note;
  json::Map<SceneFixB> scene_fix;
  std::optional<std::string> vo;
  bool skip_voiceover = false;
  std::optional<render::imported_audio::ImportedNarration> imported_narration;
  std::optional<std::string> bgm;
  std::optional<double> bgm_offset_db;  // always written with a fraction (-16.0)
  json::Map<std::string> sfx;
  bool subtitle_on = false;
  std::string subtitle_pos;
  json::Map<bool> sub_approved;
  json::Map<std::string> sub_text;
  json::Map<std::int64_t> sub_tries;
  std::string exported;
  json::Map<std::string> pumped_aspects;
  std::vector<VariationB> variations;
  std::optional<std::string> capcut_draft_at;
  std::optional<std::int64_t> output_fps;
  std::optional<std::string> clip_aspect;        // left out when null
  std::optional<std::string> clip_audio_source;  // left out when null
  std::vector<CueB> cues;

  // The state of a clip that has nothing stored yet. It differs from the
  // default (what absent keys read as) in three fields: subtitles on, at the
  // bottom, export kind "none".
  static ClipStateB fresh();

  bool operator==(const ClipStateB&) const = default;
  static const json::Schema<ClipStateB>& json_schema();
};

}  // namespace tovra::bundle
