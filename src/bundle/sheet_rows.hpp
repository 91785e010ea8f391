// The project's footage as a compact table over the contact sheet, for the
// footage page that agents read: one row of eight values per sheet item, in
// sheet order, and the item's caption beside it.
//
// The analysis index and the frame-tag lookups are handed in as the plain
// facts the rows read, so this table does not depend on how the analysis
// stores them: the page builder fills `SheetSource` from its evidence
// records and gives the two frame-tag lookups as functions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bundle/project_bundle.hpp"
#include "json/value.hpp"

namespace tovra::bundle {

// What the rows read of one analysed source (its evidence record).
struct SheetSource {
  std::string source_hash;
  std::string source_path;  // as stored, possibly with backslashes
  std::string kind;         // exactly "video" for a video source
  std::int64_t duration_ms = 0;
  std::string speech_state;
  std::optional<std::string> speech_error;
};

struct SheetIndex {
  std::vector<SheetSource> assets;           // index order
  std::vector<std::string> audio_only_paths;  // as stored
};

struct SheetTagLookups {
  // The flagged moments of a video source's tagged shots (JSON objects with a
  // text `flag`): frame tags of the source with the page's product text,
  // flagged with the page's decisions configuration.
  std::function<std::vector<json::Value>(const SheetSource&)> flagged_moments;
  // The stored path of another source that looks like the same take, or none.
  std::function<std::optional<std::string>(const std::string& source_hash)> likely_duplicate_of;
};

// True when the source's sound did not decode: speech state "no_audio" with
// an error that begins with the analysis's "pictures only" text.
bool sound_unreadable(const SheetSource& source);

// Every item's relativePath with backslashes turned into slashes; "" without one.
std::vector<std::string> sheet_paths(const std::vector<SheetItemB>& items);

// One (row, caption) pair per item (as many as the shorter of items and
// paths). Row: [dir, file, sourceHash, durationMs, caption (null), state,
// flags, likelyDuplicateOf]. `folders` gains each item's folder text once, in
// order of first appearance; `dir` is its position there. Never fails.
std::vector<std::pair<json::Value, std::string>> sheet_footage_rows(const ProjectBundle& bundle,
                                                                    const SheetIndex& index,
                                                                    const std::vector<std::string>& skipped_paths,
                                                                    const SheetTagLookups& tags,
                                                                    const std::vector<std::string>& paths,
                                                                    std::vector<std::string>& folders);

}  // namespace tovra::bundle
