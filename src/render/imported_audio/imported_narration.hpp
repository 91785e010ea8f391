// The record of a clip's imported narration: a recorded voice file placed
// under the clip. Kept whole in a clip state and as compact JSON text in the
// project database.
#pragma once

#include <cstdint>
#include <string>

#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::render::imported_audio {

struct ImportedNarration {
  std::string path;
  std::string source_hash;
  std::int64_t source_start_ms = 0;
  std::int64_t timeline_start_ms = 0;
  std::int64_t duration_ms = 0;
  double gain_db = 0.0;
  bool keep_footage = false;

  bool operator==(const ImportedNarration&) const = default;
  // Every key is required and a key it does not know is refused.
  static const json::Schema<ImportedNarration>& json_schema();

  // Path relative, under Tovra/audio/imported, plain components only; hash of
  // 64 hex digits; offsets not negative, duration positive, no end overflows;
  // gain finite within -60..24 dB.
  Result<void> validate() const;
};

}  // namespace tovra::render::imported_audio
