// The evidence record of one source file: which file it is, its pictures, its
// speech and why its last analysis failed. `manifest.json` and the assets of
// `index.json` hold it pretty-printed; the interface gets it compact, agent
// views as a JSON value; the scan-summary signature hashes its compact text, so
// the compact text is a function of the field values alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace tovra::analysis {

// The engine of every local transcript, and of a new record.
inline constexpr std::string_view kLocalEngine = "whisper.cpp-v1.8.7+tovra-dense-context1/thonburian-large-v3-f16";
// The layout that `frames` and `pages` follow after a complete visual pass.
inline constexpr std::uint32_t kVisualLayoutVersion = 4;
inline constexpr std::uint32_t kEvidenceSchema = 2;

struct Phrase {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
  std::optional<std::string> heard_also;  // another engine's reading, as plain text
  std::optional<std::string> timing;      // "window" when timed by its window
  // One entry per character: its time, or none where no time was found.
  std::optional<std::vector<std::optional<std::int64_t>>> letters;
  static const json::Schema<Phrase>& json_schema();
  bool operator==(const Phrase&) const = default;
};

struct HeardAlso {
  std::string text;
  std::string by;  // label of the engine that heard it
  static const json::Schema<HeardAlso>& json_schema();
  bool operator==(const HeardAlso&) const = default;
};

struct Segment {
  std::string id;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;                       // what was heard; never changed by an edit
  std::optional<std::string> edited_text;  // the user's correction
  std::optional<std::vector<Phrase>> phrases;
  std::optional<HeardAlso> heard_also;
  static const json::Schema<Segment>& json_schema();
  bool operator==(const Segment&) const = default;
};

struct Frame {
  std::string id;  // "f1", "f2", ... in list order
  std::int64_t time_ms = 0;
  std::string path;  // project-relative, "/" separators
  static const json::Schema<Frame>& json_schema();
  bool operator==(const Frame&) const = default;
};

struct Evidence {
  std::uint32_t schema = kEvidenceSchema;
  std::string source_hash;
  std::string source_path;
  std::string kind;  // "video", "audio" or "image"
  std::uint32_t visual_layout_version = 0;
  std::int64_t duration_ms = 0;
  bool visual_complete = false;
  std::string speech_state = "pending";  // pending, no_audio, no_speech, speech, failed
  std::optional<std::string> speech_error;
  std::vector<Frame> frames;
  std::vector<std::string> pages;
  std::vector<Segment> segments;
  std::string engine;
  std::optional<std::string> error;
  std::optional<std::string> preview_path;
  static const json::Schema<Evidence>& json_schema();
  bool operator==(const Evidence&) const = default;
};

// A record before any analysis.
Evidence new_record(std::string source_hash, std::string source_path, std::string kind);

// The run-level warning that some speech was not transcribed; a JSON value only.
struct SpeechWarning {
  std::string code = "SPEECH_NOT_TRANSCRIBED";
  std::string message;
  json::Value to_value() const;
};

// ---- speech engine identifiers and reuse tests ----

// At least 18 bytes, "openrouter/" in front and "tovra-vad-windows1" at the end.
bool is_cloud_engine(std::string_view engine);
// Whether the saved speech of the record can stay.
bool speech_cache_reusable(const Evidence& e);
// Whether the saved cloud phrases were timed by an older method and may be re-derived.
bool needs_phrase_rederive(const Evidence& e);
// Whether a local transcript may be replaced by a cloud one.
bool local_evidence_cloud_can_replace(const Evidence& e);
// Puts the saved speech back and clears the record's failure.
void restore_speech(Evidence& e, const Evidence& saved);

}  // namespace tovra::analysis
