// How one font face that a motion composition asks for resolves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/codec.hpp"

namespace tovra::render::composition {

struct FontDiagnostic {
  std::string requested_family;
  std::uint16_t requested_weight = 0;
  std::string requested_style;
  std::string resolution;
  std::optional<std::string> fallback_family;  // written as null when none
  std::string message;

  bool operator==(const FontDiagnostic&) const = default;
  // Every key but `fallbackFamily` is required; unknown keys are skipped.
  static const json::Schema<FontDiagnostic>& json_schema();
};

}  // namespace tovra::render::composition
