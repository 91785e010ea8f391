// The whole-project snapshot exchanged with the front-end and read by agents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/clip_row.hpp"
#include "bundle/clip_state.hpp"
#include "bundle/nav_queue.hpp"
#include "bundle/project_state.hpp"
#include "bundle/sheet_concept.hpp"
#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::bundle {

struct ProjectBundle {
  std::string id;
  std::string name;
  std::int64_t revision = 0;
  ProjectStateB proj;
  std::vector<ConceptB> concept_pool;
  std::vector<SheetItemB> sheet_items;
  std::vector<ClipRecB> clips;
  json::Map<ClipStateB> clip_states;  // keyed by clip id; written in byte order
  NavB nav;
  std::vector<QueueViewB> queue;

  bool operator==(const ProjectBundle&) const = default;
  static const json::Schema<ProjectBundle>& json_schema();

  // A clip's effective setup: its own non-blank value, else the project's
  // (queries.cpp). Every reader of a clip's aspect or audio source goes here.
  std::string clip_aspect(const std::string& clip_id) const;
  std::string clip_audio_source(const std::string& clip_id) const;
  // Whether the clip has left the storyboard stage.
  bool clip_past_storyboard(const ClipRecB& clip) const;
  // Before the project defaults change: clips past their storyboard keep the
  // current defaults as their own values. Returns the clips it changed.
  std::vector<std::string> pin_held_clips(const std::optional<std::string>& new_aspect,
                                          const std::optional<std::string>& new_audio_source);
};

// Decodes a bundle from a JSON value (the only way one enters from outside):
// keys visited in byte order, unknown keys skipped, the first failure at any
// depth fails the whole bundle ("json error: ...").
Result<ProjectBundle> decode(const json::Value& v);

// The arguments of the save command. The request text is parsed with the
// reader's nesting limit (128) before the members are decoded in the order
// projectId, bundle, baseRevision.
struct SaveBundleArgs {
  std::string project_id;
  ProjectBundle bundle;
  std::optional<std::int64_t> base_revision;
};

// The failure text is the reader's message, for the shell's invalid-arguments
// text: "missing field `bundle`", "invalid type: null, expected struct
// ProjectBundle", "recursion limit exceeded at line 1 column 140", ...
std::expected<SaveBundleArgs, std::string> decode_save_args(std::string_view request_text);
// The same from arguments already parsed into a value.
std::expected<SaveBundleArgs, std::string> decode_save_args_value(const json::Value& request);

}  // namespace tovra::bundle
