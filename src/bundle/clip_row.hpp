// One clip on the project's board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/codec.hpp"

namespace tovra::bundle {

struct ClipRecB {
  std::optional<std::string> dub_language;
  std::optional<std::string> parent_clip_id;
  std::string revision_note;
  std::string id;
  std::string name;
  std::string hook;
  std::string status;
  std::int64_t pct = 0;
  std::optional<std::string> fail_reason;
  std::optional<std::string> concept_id;
  std::optional<std::string> output_relpath;  // read-only: never saved

  bool operator==(const ClipRecB&) const = default;
  static const json::Schema<ClipRecB>& json_schema();
};

}  // namespace tovra::bundle
