// The per-scene editable motion document: its records and their JSON forms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json/codec.hpp"
#include "render/editable_motion/filters.hpp"
#include "render/editable_motion/overlays.hpp"

namespace tovra::render::editable_motion {

enum class Fit { Fill, Fit };
enum class Easing { Linear, EaseIn, EaseOut, EaseInOut };

struct SourceRange {
  std::string path;
  std::int64_t in_ms = 0;
  std::int64_t out_ms = 0;
  bool operator==(const SourceRange&) const = default;
  static const json::Schema<SourceRange>& json_schema();
};

struct Transform {
  double scale_x = 1.0;
  double scale_y = 1.0;
  double position_x = 0.0;
  double position_y = 0.0;
  bool operator==(const Transform&) const = default;
  static const json::Schema<Transform>& json_schema();
};

struct TransformKeyframe {
  std::int64_t at_ms = 0;
  std::optional<double> scale_x;
  std::optional<double> scale_y;
  std::optional<double> position_x;
  std::optional<double> position_y;
  std::optional<Easing> easing;
  bool operator==(const TransformKeyframe&) const = default;
  static const json::Schema<TransformKeyframe>& json_schema();
};

struct FreezeHold {
  std::int64_t source_at_ms = 0;
  std::int64_t duration_ms = 0;
  bool operator==(const FreezeHold&) const = default;
  static const json::Schema<FreezeHold>& json_schema();
};

// One entry of the zoom shorthand a tool may send; read only, never written.
struct Zoom {
  std::int64_t from_ms = 0;
  std::int64_t to_ms = 0;
  double scale = 1.0;
  double x = 0.0;
  double y = 0.0;
  std::optional<std::int64_t> in_ms;
  std::optional<std::int64_t> out_ms;
  std::optional<Easing> easing;
  bool operator==(const Zoom&) const = default;
  static const json::Schema<Zoom>& json_schema();
};

struct EditableMotion {
  std::int64_t version = 1;
  SourceRange source;
  std::int64_t timeline_duration_ms = 0;
  double speed = 1.0;
  Fit fit = Fit::Fill;
  Transform transform;
  std::vector<TransformKeyframe> keyframes;
  std::vector<FreezeHold> holds;
  std::vector<VideoFilter> video_filters;
  std::vector<Highlight> highlights;
  std::vector<Mask> masks;
  std::optional<BakedFallback> baked_fallback;
  bool operator==(const EditableMotion&) const = default;
  static const json::Schema<EditableMotion>& json_schema();

  // The plain document of a footage span: version 1, the file from `start_ms`
  // to start plus duration, played once at unit speed with the first fit and
  // an identity transform, nothing added. None when the end overflows.
  static std::optional<EditableMotion> plain(std::string path, std::int64_t start_ms, std::int64_t duration_ms);
};

// The compact text the application stores and builds cache keys from.
std::string to_compact_text(const EditableMotion& m);
// The value form (numbers keep their kind: speed 1 is the float 1.0).
json::Value to_json_value(const EditableMotion& m);
// Decoders; failures carry the shared message texts (with position from text).
json::Decoded<EditableMotion> decode_text(std::string_view text);
json::Decoded<EditableMotion> decode_value(const json::Value& v);

}  // namespace tovra::render::editable_motion

namespace tovra::json {
template <>
struct EnumNames<render::editable_motion::Fit> {
  static constexpr std::array<std::string_view, 2> names{"fill", "fit"};
};
template <>
struct EnumNames<render::editable_motion::Easing> {
  static constexpr std::array<std::string_view, 4> names{"linear", "easeIn", "easeOut", "easeInOut"};
};
}  // namespace tovra::json
