#include "render/editable_motion/document.hpp"

namespace tovra::render::editable_motion {

using json::Emit;
using json::field;
using json::Need;
using json::UnknownKeys;

const json::Schema<SourceRange>& SourceRange::json_schema() {
  static const json::Schema<SourceRange> s("SourceRange", UnknownKeys::Refuse,
                                           {field<&SourceRange::path>("path", Need::Required),
                                            field<&SourceRange::in_ms>("inMs", Need::Required),
                                            field<&SourceRange::out_ms>("outMs", Need::Required)});
  return s;
}

const json::Schema<Transform>& Transform::json_schema() {
  static const json::Schema<Transform> s("Transform", UnknownKeys::Refuse,
                                         {field<&Transform::scale_x>("scaleX", Need::Required),
                                          field<&Transform::scale_y>("scaleY", Need::Required),
                                          field<&Transform::position_x>("positionX", Need::Required),
                                          field<&Transform::position_y>("positionY", Need::Required)});
  return s;
}

const json::Schema<TransformKeyframe>& TransformKeyframe::json_schema() {
  using K = TransformKeyframe;
  static const json::Schema<K> s(
      "TransformKeyframe", UnknownKeys::Refuse,
      {field<&K::at_ms>("atMs", Need::Required),
       field<&K::scale_x>("scaleX", Need::Defaulted, Emit::UnlessNull),
       field<&K::scale_y>("scaleY", Need::Defaulted, Emit::UnlessNull),
       field<&K::position_x>("positionX", Need::Defaulted, Emit::UnlessNull),
       field<&K::position_y>("positionY", Need::Defaulted, Emit::UnlessNull),
       field<&K::easing>("easing", Need::Defaulted, Emit::UnlessNull)});
  return s;
}

const json::Schema<FreezeHold>& FreezeHold::json_schema() {
  static const json::Schema<FreezeHold> s("FreezeHold", UnknownKeys::Refuse,
                                          {field<&FreezeHold::source_at_ms>("sourceAtMs", Need::Required),
                                           field<&FreezeHold::duration_ms>("durationMs", Need::Required)});
  return s;
}

const json::Schema<Zoom>& Zoom::json_schema() {
  static const json::Schema<Zoom> s("Zoom", UnknownKeys::Refuse,
                                    {field<&Zoom::from_ms>("fromMs", Need::Required),
                                     field<&Zoom::to_ms>("toMs", Need::Required),
                                     field<&Zoom::scale>("scale", Need::Required),
                                     field<&Zoom::x>("x", Need::Required), field<&Zoom::y>("y", Need::Required),
                                     field<&Zoom::in_ms>("inMs"), field<&Zoom::out_ms>("outMs"),
                                     field<&Zoom::easing>("easing")});
  return s;
}

const json::Schema<EditableMotion>& EditableMotion::json_schema() {
  using M = EditableMotion;
  static const json::Schema<M> s(
      "EditableMotion", UnknownKeys::Refuse,
      {field<&M::version>("version", Need::Required), field<&M::source>("source", Need::Required),
       field<&M::timeline_duration_ms>("timelineDurationMs", Need::Required),
       field<&M::speed>("speed", Need::Required), field<&M::fit>("fit", Need::Required),
       field<&M::transform>("transform", Need::Required), field<&M::keyframes>("keyframes"),
       field<&M::holds>("holds"), field<&M::video_filters>("videoFilters", Need::Defaulted, Emit::UnlessEmpty),
       field<&M::highlights>("highlights", Need::Defaulted, Emit::UnlessEmpty),
       field<&M::masks>("masks", Need::Defaulted, Emit::UnlessEmpty),
       field<&M::baked_fallback>("bakedFallback", Need::Defaulted, Emit::UnlessNull)});
  return s;
}

std::optional<EditableMotion> EditableMotion::plain(std::string path, std::int64_t start_ms,
                                                    std::int64_t duration_ms) {
  std::int64_t end = 0;
  if (__builtin_add_overflow(start_ms, duration_ms, &end)) return std::nullopt;
  EditableMotion m;
  m.source = SourceRange{std::move(path), start_ms, end};
  m.timeline_duration_ms = duration_ms;
  return m;
}

std::string to_compact_text(const EditableMotion& m) { return json::to_compact(m); }
json::Value to_json_value(const EditableMotion& m) { return json::to_value(m); }
json::Decoded<EditableMotion> decode_text(std::string_view text) { return json::from_text<EditableMotion>(text); }
json::Decoded<EditableMotion> decode_value(const json::Value& v) { return json::from_value<EditableMotion>(v); }

}  // namespace tovra::render::editable_motion
