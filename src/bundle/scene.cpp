#include "bundle/scene.hpp"

#include <tuple>

namespace tovra::bundle {

namespace {

auto compared(const SceneB& s) {
  return std::tie(s.id, s.no, s.title, s.sketch, s.vo, s.why, s.ai_note, s.label, s.src, s.footage_file,
                  s.footage_start_ms, s.footage_duration_ms, s.source_hash, s.frame_ids, s.motion_spec_json,
                  s.editable_motion_json, s.framing_json, s.framing_space, s.motion_space, s.voice,
                  s.voice_direction);
}

}  // namespace

bool operator==(const SceneB& a, const SceneB& b) { return compared(a) == compared(b); }

const json::Schema<SceneB>& SceneB::json_schema() {
  using S = SceneB;
  using json::Emit;
  using json::field;
  using json::Need;
  static const json::Schema<S> s(
      "SceneB", json::UnknownKeys::Skip,
      {field<&S::id>("id"),
       field<&S::no>("no"),
       field<&S::title>("title"),
       field<&S::sketch>("sketch"),
       field<&S::vo>("vo"),
       field<&S::why>("why"),
       field<&S::ai_note>("aiNote"),
       field<&S::label>("label"),
       field<&S::src>("src"),
       field<&S::footage_file>("footageFile"),
       field<&S::footage_start_ms>("footageStartMs"),
       field<&S::footage_duration_ms>("footageDurationMs"),
       field<&S::source_hash>("sourceHash"),
       field<&S::frame_ids>("frameIds"),
       field<&S::motion_spec_json>("motionSpecJson"),
       field<&S::editable_motion_json>("editableMotionJson"),
       field<&S::framing_json>("framingJson", Need::Defaulted, Emit::UnlessNull),
       field<&S::framing_space>("framingSpace", Need::Defaulted, Emit::UnlessNull),
       field<&S::motion_space>("motionSpace", Need::Defaulted, Emit::UnlessNull),
       field<&S::voice>("voice", Need::Defaulted, Emit::UnlessNull),
       field<&S::voice_direction>("voiceDirection", Need::Defaulted, Emit::UnlessNull),
       field<&S::preview_revision>("previewRevision")});
  return s;
}

std::vector<std::string> scene_lines(const std::vector<SceneB>& scenes) {
  std::vector<std::string> lines;
  lines.reserve(scenes.size());
  for (const auto& s : scenes) lines.push_back("Scene " + std::to_string(s.no) + " visual: " + s.sketch);
  return lines;
}

const SceneB* scene_for_line(const std::vector<SceneB>& scenes, std::string_view scene_id) {
  for (const auto& s : scenes) {
    if (s.id == scene_id) return &s;
  }
  return nullptr;
}

}  // namespace tovra::bundle
