// A project's analysis folder (`Tovra/analysis` in the project folder), its
// index `index.json`, and the one loading routine every reader of evidence
// goes through. Loading never fails: a missing or damaged index reads as an
// empty one, and the loaded records are adjusted to what is on disk (preview
// files) and to the user's audio-only choices, so every reader sees the same
// view. Loading writes nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/evidence.hpp"
#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::analysis {

namespace fs = std::filesystem;

// A source the crash watch left out of analysis.
struct SkippedSource {
  std::string path;
  std::string reason;  // the failure's display text
  static const json::Schema<SkippedSource>& json_schema();
  bool operator==(const SkippedSource&) const = default;
};

struct Index {
  std::vector<Evidence> assets;
  // The selection of the latest run that named one; none: every media file.
  std::optional<std::vector<std::string>> source_paths;
  std::vector<std::string> audio_only_paths;
  std::vector<SkippedSource> skipped;  // written only when not empty
  static const json::Schema<Index>& json_schema();
  bool operator==(const Index&) const = default;
};

fs::path root(const fs::path& project);
// The hash folder, or the hash with "-audio-only" for the exact kind "audio".
// The hash is used as given: check text from outside with `is_source_hash` first.
fs::path evidence_dir(const fs::path& project, std::string_view hash, std::string_view kind);
// 64 hexadecimal digits (either case).
bool is_source_hash(std::string_view hash);
// `evidence_dir` for a hash from outside: "invalid asset id" unless it is one.
Result<fs::path> checked_evidence_dir(const fs::path& project, std::string_view hash, std::string_view kind);

// The path relative to the project folder (component-wise), "/" separators,
// invalid UTF-8 replaced; a path outside the project is kept whole.
std::string rel(const fs::path& project, const fs::path& path);

// Resolves a project-relative artifact path for reading; it must lie inside
// the analysis folder once links are followed ("ภาพอยู่นอกโปรเจกต์").
Result<fs::path> artifact(const fs::path& project, std::string_view relative);

// The ".jpg" pictures of a folder (not "._" files), sorted by path.
Result<std::vector<fs::path>> frame_files(const fs::path& folder);

// A file's whole content; the operating system's error when it cannot be read.
Result<std::string> read_bytes(const fs::path& file);

// The record in `manifest.json` of an evidence folder; none when the file is
// missing, unreadable or not a record (the analysis then starts a new one).
std::optional<Evidence> read_manifest(const fs::path& evidence_folder);

// The project's index, adjusted; never fails and writes nothing.
Index load(const fs::path& project);
// Loading of a given index text (what `load` does after reading the file).
Index load_text(const fs::path& project, std::string_view text);

// Whether the record's pictures were made for it as a sound file.
bool has_safe_audio_visuals(const fs::path& project, const Evidence& e);
// Whether the record is saved and complete, every frame and page file included.
bool saved(const fs::path& project, const Evidence& e);

// ---- writers ----

// What a writer of `index.json` loaded: the adjusted index, and whether the
// file was there, not empty and unreadable.
struct LoadedIndex {
  Index index;
  bool unreadable = false;
};
// `load` for a writer; reads only.
LoadedIndex load_for_update(const fs::path& project);
// Writes `index.json` of the analysis folder atomically, pretty-printed. When
// the writer's load found the file unreadable, that file is first renamed to
// "index.json.unreadable-<ms>" beside it (with a warning), so the records and
// the user's selection it may still hold are never silently replaced; a failed
// rename is returned and nothing is written.
Result<void> save_index(const fs::path& project, const LoadedIndex& loaded);
Result<void> save_index(const fs::path& project, const Index& index);

}  // namespace tovra::analysis
