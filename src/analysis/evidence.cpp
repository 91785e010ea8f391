#include "analysis/evidence.hpp"

#include <algorithm>

#include "stt/config.hpp"
#include "stt/phrases.hpp"

namespace tovra::analysis {

using json::Emit;
using json::field;
using json::Need;
using json::UnknownKeys;

const json::Schema<Phrase>& Phrase::json_schema() {
  static const json::Schema<Phrase> s("Phrase", UnknownKeys::Skip,
                                      {field<&Phrase::start_ms>("startMs", Need::Required),
                                       field<&Phrase::end_ms>("endMs", Need::Required),
                                       field<&Phrase::text>("text", Need::Required),
                                       field<&Phrase::heard_also>("heardAlso", Need::Defaulted, Emit::UnlessNull),
                                       field<&Phrase::timing>("timing", Need::Defaulted, Emit::UnlessNull),
                                       field<&Phrase::letters>("letters", Need::Defaulted, Emit::UnlessNull)});
  return s;
}

const json::Schema<HeardAlso>& HeardAlso::json_schema() {
  static const json::Schema<HeardAlso> s(
      "HeardAlso", UnknownKeys::Skip,
      {field<&HeardAlso::text>("text", Need::Required), field<&HeardAlso::by>("by", Need::Required)});
  return s;
}

const json::Schema<Segment>& Segment::json_schema() {
  static const json::Schema<Segment> s("Segment", UnknownKeys::Skip,
                                       {field<&Segment::id>("id", Need::Required),
                                        field<&Segment::start_ms>("startMs", Need::Required),
                                        field<&Segment::end_ms>("endMs", Need::Required),
                                        field<&Segment::text>("text", Need::Required),
                                        field<&Segment::edited_text>("editedText"),
                                        field<&Segment::phrases>("phrases", Need::Defaulted, Emit::UnlessNull),
                                        field<&Segment::heard_also>("heardAlso", Need::Defaulted, Emit::UnlessNull)});
  return s;
}

const json::Schema<Frame>& Frame::json_schema() {
  static const json::Schema<Frame> s("Frame", UnknownKeys::Skip,
                                     {field<&Frame::id>("id", Need::Required),
                                      field<&Frame::time_ms>("timeMs", Need::Required),
                                      field<&Frame::path>("path", Need::Required)});
  return s;
}

const json::Schema<Evidence>& Evidence::json_schema() {
  static const json::Schema<Evidence> s(
      "Evidence", UnknownKeys::Skip,
      {field<&Evidence::schema>("schema", Need::Required),
       field<&Evidence::source_hash>("sourceHash", Need::Required),
       field<&Evidence::source_path>("sourcePath", Need::Required),
       field<&Evidence::kind>("kind", Need::Required),
       field<&Evidence::visual_layout_version>("visualLayoutVersion"),
       field<&Evidence::duration_ms>("durationMs", Need::Required),
       field<&Evidence::visual_complete>("visualComplete", Need::Required),
       field<&Evidence::speech_state>("speechState", Need::Required),
       field<&Evidence::speech_error>("speechError", Need::Defaulted, Emit::UnlessNull),
       field<&Evidence::frames>("frames", Need::Required),
       field<&Evidence::pages>("pages", Need::Required),
       field<&Evidence::segments>("segments", Need::Required),
       field<&Evidence::engine>("engine", Need::Required),
       field<&Evidence::error>("error"),
       field<&Evidence::preview_path>("previewPath")});
  return s;
}

Evidence new_record(std::string source_hash, std::string source_path, std::string kind) {
  Evidence e;
  e.source_hash = std::move(source_hash);
  e.source_path = std::move(source_path);
  e.kind = std::move(kind);
  e.engine = std::string(kLocalEngine);
  return e;
}

json::Value SpeechWarning::to_value() const {
  json::Value v = json::Value::object();
  v["code"] = code;
  v["message"] = message;
  return v;
}

bool is_cloud_engine(std::string_view engine) {
  return engine.size() >= 18 && engine.starts_with("openrouter/") && engine.ends_with("tovra-vad-windows1");
}

namespace {

bool any_edited(const Evidence& e) {
  return std::any_of(e.segments.begin(), e.segments.end(), [](const Segment& s) { return s.edited_text.has_value(); });
}

}  // namespace

bool speech_cache_reusable(const Evidence& e) {
  if (e.speech_state == "no_audio") return true;
  if (e.speech_state == "no_speech") return e.engine == kLocalEngine || is_cloud_engine(e.engine);
  if (e.speech_state != "speech") return false;
  if (any_edited(e)) return true;
  if (e.engine == kLocalEngine) return true;
  if (!is_cloud_engine(e.engine)) return false;
  const std::int64_t window_s = std::max<std::int64_t>(stt::config().max_window_seconds, 5);
  const std::int64_t limit = window_s * 1000 + 1000;
  return std::all_of(e.segments.begin(), e.segments.end(), [&](const Segment& s) {
    // Stored times come from outside: a difference that would overflow is no short window.
    std::int64_t len = 0;
    if (__builtin_sub_overflow(s.end_ms, s.start_ms, &len)) return false;
    return len <= limit;
  });
}

bool needs_phrase_rederive(const Evidence& e) {
  if (e.speech_state != "speech" || !is_cloud_engine(e.engine) || stt::phrases_current(e.engine)) return false;
  if (any_edited(e)) return false;
  return std::any_of(e.segments.begin(), e.segments.end(),
                     [](const Segment& s) { return !s.phrases || s.phrases->empty(); });
}

bool local_evidence_cloud_can_replace(const Evidence& e) {
  return (e.speech_state == "no_speech" || e.speech_state == "speech") && !is_cloud_engine(e.engine) &&
         !any_edited(e);
}

void restore_speech(Evidence& e, const Evidence& saved) {
  e.segments = saved.segments;
  e.engine = saved.engine;
  e.speech_state = saved.speech_state;
  e.speech_error = saved.speech_error;
  e.error.reset();
}

}  // namespace tovra::analysis
