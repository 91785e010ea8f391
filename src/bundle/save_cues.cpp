// A clip's subtitle cues, with the state's per-cue maps taking precedence
// over the cue records' own text, approval and tries.
#include <algorithm>
#include <unordered_set>

#include "bundle/save.hpp"
#include "models/approval.hpp"
#include "subtitle/word_spans.hpp"

namespace tovra::bundle {

namespace {

constexpr std::int64_t kMapOnlyCueMs = 2000;

AppError overflow(const std::string& cue_id, const char* what) {
  return AppError::invalid("cue " + cue_id + ": " + what + " overflows");
}

}  // namespace

Result<void> save_cues(db::Connection& conn, const std::string& clip_id, const ClipStateB& state, std::int64_t now) {
  std::vector<CueB> cues = state.cues;
  std::unordered_set<std::string> listed;
  std::int64_t timeline_end = 0;
  for (const auto& c : cues) {
    listed.insert(c.id);
    timeline_end = std::max(timeline_end, c.end_ms);
  }
  std::vector<std::string> map_only;
  for (const auto& [id, text] : state.sub_text) {
    if (!listed.contains(id)) map_only.push_back(id);
  }
  for (const auto& [id, approved] : state.sub_approved) {
    if (!listed.contains(id)) map_only.push_back(id);
  }
  std::sort(map_only.begin(), map_only.end());
  map_only.erase(std::unique(map_only.begin(), map_only.end()), map_only.end());
  for (const auto& id : map_only) {
    CueB c;
    c.id = id;
    c.start_ms = timeline_end;
    if (__builtin_add_overflow(timeline_end, kMapOnlyCueMs, &c.end_ms)) return fail(overflow(id, "end_ms"));
    timeline_end = c.end_ms;
    cues.push_back(std::move(c));
  }

  std::unordered_set<std::string> keep;
  for (const auto& c : cues) keep.insert(c.id);
  for (const auto& id : TRY(existing_ids(conn, "SELECT id FROM subtitle_cues WHERE clip_id = ?1", clip_id))) {
    if (!keep.contains(id)) TRY(conn.execute("DELETE FROM subtitle_cues WHERE clip_id = ?1 AND id = ?2", clip_id, id));
  }
  TRY(conn.execute("UPDATE subtitle_cues SET ordinal = -ordinal WHERE clip_id = ?1 AND ordinal > 0", clip_id));

  // A stored "rejected" stays rejected unless the state approves the cue, so
  // a rejected cue never comes back into the subtitles by a content save.
  auto upsert = TRY(conn.prepare(
      "INSERT INTO subtitle_cues (id, clip_id, ordinal, start_ms, end_ms, text, word_count, count_algo_version, "
      "approval_state, ai_retry_count, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 2, ?8, ?9, ?10) "
      "ON CONFLICT(clip_id, id) DO UPDATE SET ordinal = excluded.ordinal, start_ms = excluded.start_ms, "
      "end_ms = excluded.end_ms, text = excluded.text, word_count = excluded.word_count, "
      "approval_state = CASE WHEN excluded.approval_state = 'approved' THEN 'approved' "
      "  WHEN subtitle_cues.approval_state = 'rejected' THEN 'rejected' ELSE excluded.approval_state END, "
      "ai_retry_count = excluded.ai_retry_count, updated_at_ms = excluded.updated_at_ms"));
  OrdinalPicker ordinals;
  for (const auto& c : cues) {
    const std::int64_t ordinal = TRY(ordinals.next(c.ordinal, "cue"));
    std::int64_t min_end = 0;
    if (__builtin_add_overflow(c.start_ms, 1, &min_end)) return fail(overflow(c.id, "start_ms"));
    auto text_it = state.sub_text.find(c.id);
    const std::string& text = text_it != state.sub_text.end() ? text_it->second : c.text;
    auto approved_it = state.sub_approved.find(c.id);
    const bool approved = approved_it != state.sub_approved.end() ? approved_it->second : c.approved;
    auto tries_it = state.sub_tries.find(c.id);
    const std::int64_t tries = tries_it != state.sub_tries.end() ? tries_it->second : c.tries;

    upsert.reset();
    const std::string approval{models::wire_name(approved ? models::Approval::Approved : models::Approval::Draft)};
    TRY(upsert.bind_all(c.id, clip_id, ordinal, c.start_ms, std::max(c.end_ms, min_end), text,
                        static_cast<std::int64_t>(subtitle::word_spans(text).size()), approval,
                        std::clamp<std::int64_t>(tries, 0, 3), now));
    TRY(upsert.run());
  }
  return {};
}

}  // namespace tovra::bundle
