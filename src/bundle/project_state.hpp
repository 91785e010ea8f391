// The project's settings, brief, product facts, caption maps and concept choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "json/value.hpp"

namespace tovra::bundle {

struct ProjectStateB {
  std::string folder;
  std::string salepage;
  std::string brand;
  std::string product_source;
  std::string product_text;
  std::vector<std::string> product_files;
  std::string brief;
  std::string mode;
  std::string template_id;
  std::string aspect;
  std::string audio_source;
  std::string scan_plan;
  bool sheet_checked = false;
  json::Map<std::string> captions;
  json::Map<bool> caption_edited;
  json::Map<bool> excluded;
  std::vector<std::string> concepts;
  json::Map<std::string> concept_custom;
  std::int64_t concept_rounds = 0;
  std::vector<std::string> dismissed_concepts;
  // Any JSON value an agent stored; null reads as absent. Compared as JSON
  // values with number kinds kept apart.
  std::optional<json::Any> brief_check;

  bool operator==(const ProjectStateB&) const = default;
  static const json::Schema<ProjectStateB>& json_schema();
};

}  // namespace tovra::bundle
