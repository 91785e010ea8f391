// Videos whose sound was judged unusable keep their pictures only. The
// judgement is kept per project in "Tovra/analysis/pictures-only.json", tied
// to the file's stamp (size and modification time), so it lapses by itself
// when the file changes. The stamp is also the freshness key other stores
// keep per source (an absent stamp is written as null).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::analysis::pictures_only {

struct FileStamp {
  std::uint64_t size = 0;
  // Nanoseconds since the Unix epoch in decimal, without sign or leading zeros
  // (an unsigned 128-bit number kept as text); compared as text.
  std::string modified_ns;
  bool operator==(const FileStamp&) const = default;
};

// The present stamp of a file (links followed), or none when it cannot be
// queried or was modified before the Unix epoch.
std::optional<FileStamp> stamp(const std::filesystem::path& path);

struct PicturesOnly {
  // Source key (the path relative to the project folder, "/"-separated) to
  // the stamp the file had when it was judged; written in byte order of keys.
  json::Map<FileStamp> sources;

  static const json::Schema<PicturesOnly>& json_schema();

  // The project's store; missing, unreadable or invalid reads as empty.
  static PicturesOnly load(const std::filesystem::path& project);
  // Records yes (with the file's present stamp) or no for a source and
  // rewrites the file only when the store changed. A file without a stamp
  // counts as no. The store keeps the change even when the write fails.
  Result<void> set(const std::filesystem::path& project, const std::string& key, bool pictures_only);
};

// True when some project folder above the file holds a judgement for it whose
// stamp equals the file's present stamp. Reads the stores afresh; never fails.
bool judged(const std::filesystem::path& path);

}  // namespace tovra::analysis::pictures_only

namespace tovra::json {

// {"size": integer, "modified_ns": string}; both required, other keys ignored.
template <>
struct Codec<analysis::pictures_only::FileStamp> {
  static Decoded<analysis::pictures_only::FileStamp> read(Source& s);
  static void write(Writer& w, const analysis::pictures_only::FileStamp& v);
  static Value to_value(const analysis::pictures_only::FileStamp& v);
};

template <>
struct TsType<analysis::pictures_only::FileStamp> {
  static std::string name() { return "{ size: number; modified_ns: string; }"; }
};

}  // namespace tovra::json
