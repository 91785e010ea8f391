// Contact-sheet items, concepts and the scenes of a concept's rough plan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::bundle {

struct SheetItemB {
  std::string id;
  std::string source_kind;
  std::string kind;
  std::string meta;
  std::optional<std::string> relative_path;
  std::optional<std::string> source_url;

  bool operator==(const SheetItemB&) const = default;
  static const json::Schema<SheetItemB>& json_schema();
};

struct ConceptSceneB {
  std::int64_t no = 0;
  std::string what;
  std::string src;
  std::optional<std::string> footage_file;

  bool operator==(const ConceptSceneB&) const = default;
  static const json::Schema<ConceptSceneB>& json_schema();
};

struct ConceptB {
  std::string id;
  std::string name;
  std::string hook;
  std::string mood;
  std::string look;
  std::int64_t footage_used = 0;
  std::int64_t footage_total = 0;
  std::vector<std::string> footage_tags;
  std::vector<ConceptSceneB> plan;
  std::string footage_basis;           // not stored; set by every load
  std::int64_t footage_missing = 0;    // not stored; set by every load

  bool operator==(const ConceptB&) const = default;
  static const json::Schema<ConceptB>& json_schema();
};

// The stored text of `plan_json`: a compact array of scene objects, "[]" when
// empty. Agents' concept tools and concept previews rely on these bytes.
std::string plan_to_text(const std::vector<ConceptSceneB>& plan);
// Reads `plan_json`; a repeated key, a non-array or trailing text is refused
// (the load then shows an empty plan).
Result<std::vector<ConceptSceneB>> plan_from_text(std::string_view text);

// The stored text of `footage_tags_json` and its reader.
std::string tags_to_text(const std::vector<std::string>& tags);
Result<std::vector<std::string>> tags_from_text(std::string_view text);

}  // namespace tovra::bundle
