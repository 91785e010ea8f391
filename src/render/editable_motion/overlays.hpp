// Highlight boxes, privacy masks and the baked fallback of an editable motion
// document, with their JSON forms. Every record refuses keys it does not know.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"

namespace tovra::render::editable_motion {

enum class MaskStyle { Blur, Solid };
enum class BakedScope { Overlay, Scene };

struct Highlight {
  std::int64_t from_ms = 0;
  std::int64_t to_ms = 0;
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  double dim = 0.6;
  std::int64_t fade_ms = 250;
  bool outline = false;
  bool operator==(const Highlight&) const = default;
  static const json::Schema<Highlight>& json_schema();
};

struct MaskKey {
  std::int64_t at_ms = 0;
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  std::optional<std::int64_t> source_at_ms;
  bool operator==(const MaskKey&) const = default;
  static const json::Schema<MaskKey>& json_schema();
};

struct Mask {
  std::optional<std::int64_t> from_ms;
  std::optional<std::int64_t> to_ms;
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  MaskStyle style = MaskStyle::Blur;  // written only when not "blur"
  std::optional<std::string> color;
  std::optional<std::int64_t> source_from_ms;
  std::optional<std::int64_t> source_to_ms;
  std::vector<MaskKey> keys;
  bool operator==(const Mask&) const = default;
  static const json::Schema<Mask>& json_schema();
};

struct BakedFallback {
  BakedScope scope = BakedScope::Overlay;
  std::string reason;
  std::vector<std::string> effects;
  bool operator==(const BakedFallback&) const = default;
  static const json::Schema<BakedFallback>& json_schema();
};

// Named mask sets (a made file's relative path to its masks), written in
// byte order of the names.
using MaskSet = json::Map<std::vector<Mask>>;

}  // namespace tovra::render::editable_motion

namespace tovra::json {
template <>
struct EnumNames<render::editable_motion::MaskStyle> {
  static constexpr std::array<std::string_view, 2> names{"blur", "solid"};
};
template <>
struct EnumNames<render::editable_motion::BakedScope> {
  static constexpr std::array<std::string_view, 2> names{"overlay", "scene"};
};
}  // namespace tovra::json
