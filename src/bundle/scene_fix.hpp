// A scene's fix: its phase and the proposed revision an agent sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::bundle {

struct SceneRevisionB {
  std::string vo;
  std::string why;
  std::string ai_note;
  std::string sketch;
  std::string src;
  std::string label;
  std::optional<std::string> footage_file;
  std::optional<std::int64_t> footage_start_ms;
  std::optional<std::int64_t> footage_duration_ms;
  std::optional<std::string> motion_spec_json;
  std::optional<std::string> editable_motion_json;
  std::optional<std::string> source_hash;
  std::vector<std::string> frame_ids;

  bool operator==(const SceneRevisionB&) const = default;
  static const json::Schema<SceneRevisionB>& json_schema();

  // From a parsed value: keys visited in byte order, no position in messages.
  static Result<SceneRevisionB> from_json(const json::Value& v);
  // From text: keys in document order, a repeated key refused, white space
  // only around the record, messages with line and column.
  static Result<SceneRevisionB> from_json_text(std::string_view text);
};

struct SceneFixB {
  std::string phase;  // "idle", "fixing", "review" or "applied"
  std::optional<SceneRevisionB> revision;

  bool operator==(const SceneFixB&) const = default;
  static const json::Schema<SceneFixB>& json_schema();
};

// The stored text of `fix_revision_json`: compact, keys in declaration order.
std::string revision_to_text(const SceneRevisionB& r);
// Reads a stored revision (either key order); a repeated key or anything but
// white space after the object is refused.
Result<SceneRevisionB> revision_from_text(std::string_view text);

}  // namespace tovra::bundle
