#include "bundle/scene_fix.hpp"

namespace tovra::bundle {

const json::Schema<SceneRevisionB>& SceneRevisionB::json_schema() {
  using R = SceneRevisionB;
  using json::field;
  static const json::Schema<R> s("SceneRevisionB", json::UnknownKeys::Skip,
                                 {field<&R::vo>("vo"), field<&R::why>("why"), field<&R::ai_note>("aiNote"),
                                  field<&R::sketch>("sketch"), field<&R::src>("src"), field<&R::label>("label"),
                                  field<&R::footage_file>("footageFile"),
                                  field<&R::footage_start_ms>("footageStartMs"),
                                  field<&R::footage_duration_ms>("footageDurationMs"),
                                  field<&R::motion_spec_json>("motionSpecJson"),
                                  field<&R::editable_motion_json>("editableMotionJson"),
                                  field<&R::source_hash>("sourceHash"), field<&R::frame_ids>("frameIds")});
  return s;
}

const json::Schema<SceneFixB>& SceneFixB::json_schema() {
  using json::field;
  static const json::Schema<SceneFixB> s("SceneFixB", json::UnknownKeys::Skip,
                                         {field<&SceneFixB::phase>("phase"), field<&SceneFixB::revision>("revision")});
  return s;
}

Result<SceneRevisionB> SceneRevisionB::from_json(const json::Value& v) {
  return json::read_value<SceneRevisionB>(v);
}

Result<SceneRevisionB> SceneRevisionB::from_json_text(std::string_view text) {
  return json::read_text<SceneRevisionB>(text);
}

std::string revision_to_text(const SceneRevisionB& r) { return json::to_compact(r); }

Result<SceneRevisionB> revision_from_text(std::string_view text) { return json::read_text<SceneRevisionB>(text); }

}  // namespace tovra::bundle
