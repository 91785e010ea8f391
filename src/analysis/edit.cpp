#include "analysis/edit.hpp"

#include <algorithm>

#include "analysis/index.hpp"
#include "analysis/atomic.hpp"
#include "analysis/project_lock.hpp"

namespace tovra::analysis {

namespace {

std::string folder_kind(const Index& index, std::string_view hash) {
  const Evidence* first = nullptr;
  for (const auto& e : index.assets) {
    if (e.source_hash != hash) continue;
    if (e.kind == "audio") return "audio";
    if (!first) first = &e;
  }
  return first ? first->kind : "video";
}

}  // namespace

Result<void> edit_segment(const fs::path& project, std::string_view hash, std::string_view segment_id,
                          const std::string& text) {
  if (!is_source_hash(hash)) return fail(AppError::invalid("invalid asset id"));
  // Held for the whole read-modify-write: a running analysis would otherwise
  // write its own copy of the evidence over this edit.
  auto held = try_lock_analysis(project);
  if (!held) return fail(AppError::invalid(std::string(kAnalysisRunning)));

  auto loaded = load_for_update(project);
  auto manifest = evidence_dir(project, hash, folder_kind(loaded.index, hash)) / "manifest.json";
  auto record = TRY(json::read_text<Evidence>(TRY(read_bytes(manifest))));
  auto seg = std::find_if(record.segments.begin(), record.segments.end(),
                          [&](const Segment& s) { return s.id == segment_id; });
  if (seg == record.segments.end()) return fail(AppError::invalid("ไม่พบคำพูดช่วงนี้"));
  seg->edited_text = text;
  TRY(atomic(manifest, record));
  for (auto& e : loaded.index.assets) {
    if (e.source_hash == hash) e.segments = record.segments;
  }
  return save_index(project, loaded);
}

void without_letters(json::Value& v) {
  if (v.is_array()) {
    for (auto& e : v) without_letters(e);
  } else if (v.is_object()) {
    v.erase("letters");
    for (auto& [k, member] : v.items()) without_letters(member);
  }
}

}  // namespace tovra::analysis
