// Per evidence folder, the installation stamp under which its source was last
// analysed ("Tovra/analysis/read-by.json"), so that a verdict reached by this
// installation with these exact media-tool builds can be told from one
// reached elsewhere. Of two writers of one project the later write wins.
#pragma once

#include <filesystem>
#include <string>

#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::analysis::read_by {

struct ReadBy {
  // Evidence folder name (the source hash, or the hash and "-audio-only") to stamp.
  json::Map<std::string> stamps;

  static const json::Schema<ReadBy>& json_schema();

  // The project's store; anything missing, unreadable or malformed reads as empty.
  static ReadBy load(const std::filesystem::path& project);
  // Whether exactly this stamp is held for this folder.
  bool by(const std::string& folder, const std::string& stamp) const;
  // Sets the stamp and rewrites the file; nothing is written when the store
  // already holds it. After a failed write the store still holds the entry.
  Result<void> record(const std::filesystem::path& project, const std::string& folder, const std::string& stamp);
};

}  // namespace tovra::analysis::read_by
