// Subtitle cues and hook variations of a clip state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::bundle {

struct CueB {
  std::string id;
  std::int64_t ordinal = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
  std::int64_t words = 0;   // output only
  bool approved = false;
  std::int64_t tries = 0;
  bool rejected = false;    // output only

  bool operator==(const CueB&) const = default;
  static const json::Schema<CueB>& json_schema();
};

struct VariationB {
  std::string id;
  std::string hook;
  std::string tone;
  std::string status;

  bool operator==(const VariationB&) const = default;
  static const json::Schema<VariationB>& json_schema();
};

// The stored text of `variations_json`: a compact array, "[]" when empty.
std::string variations_to_text(const std::vector<VariationB>& list);
// Reads the stored text; a repeated key or trailing text is refused.
Result<std::vector<VariationB>> variations_from_text(std::string_view text);

}  // namespace tovra::bundle
