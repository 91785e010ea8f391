#include "render/imported_audio/imported_narration.hpp"

#include <cmath>
#include <string_view>

namespace tovra::render::imported_audio {

const json::Schema<ImportedNarration>& ImportedNarration::json_schema() {
  using N = ImportedNarration;
  using json::field;
  using json::Need;
  static const json::Schema<N> s("ImportedNarration", json::UnknownKeys::Refuse,
                                 {field<&N::path>("path", Need::Required),
                                  field<&N::source_hash>("sourceHash", Need::Required),
                                  field<&N::source_start_ms>("sourceStartMs", Need::Required),
                                  field<&N::timeline_start_ms>("timelineStartMs", Need::Required),
                                  field<&N::duration_ms>("durationMs", Need::Required),
                                  field<&N::gain_db>("gainDb", Need::Required),
                                  field<&N::keep_footage>("keepFootage", Need::Required)});
  return s;
}

namespace {

bool plain_relative_under_imported(std::string_view path) {
  constexpr std::string_view kPrefix = "Tovra/audio/imported/";
  if (path.substr(0, kPrefix.size()) != kPrefix || path.size() == kPrefix.size()) return false;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool is_hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

Result<void> ImportedNarration::validate() const {
  std::int64_t end = 0;
  bool ok = plain_relative_under_imported(path) && is_hex64(source_hash) && source_start_ms >= 0 &&
            timeline_start_ms >= 0 && duration_ms > 0 &&
            !__builtin_add_overflow(source_start_ms, duration_ms, &end) &&
            !__builtin_add_overflow(timeline_start_ms, duration_ms, &end) && std::isfinite(gain_db) &&
            gain_db >= -60.0 && gain_db <= 24.0;
  if (!ok) return fail(AppError::invalid("IMPORTED_VOICE_INVALID · invalid source, timing or gain"));
  return {};
}

}  // namespace tovra::render::imported_audio
