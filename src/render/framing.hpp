// A scene's framing (centre of interest and zoom) and the readers of stored
// framing text. Kept beside the bundle save until the render module's own
// framing code takes it over; names follow that module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::render::framing {

struct Framing {
  bool source = false;  // fractions of the full footage frame; never in JSON
  double x = 0.5;
  double y = 0.5;
  double zoom = 1.0;

  bool operator==(const Framing&) const = default;
  static const json::Schema<Framing>& json_schema();

  // Reads and range-checks a framing value: x and y within 0..1, zoom within
  // 1..100, all finite. Failures are invalid errors starting "FRAMING_INVALID · ".
  static Result<Framing> parse_explicit(const json::Value& value);
};

// The compact text the scene save stores: {"x":..,"y":..,"zoom":..}.
std::string to_compact_text(const Framing& f);

}  // namespace tovra::render::framing

namespace tovra::render::spec {

// Absent or blank text: no framing. Otherwise the JSON error of a text that
// is not JSON, or the error of `Framing::parse_explicit`.
Result<std::optional<framing::Framing>> parse_framing(const std::optional<std::string>& text);
// As parse_framing; a framing read with space "source" is in full-frame fractions.
Result<std::optional<framing::Framing>> parse_framing_in(const std::optional<std::string>& text,
                                                         const std::optional<std::string>& space);

}  // namespace tovra::render::spec
