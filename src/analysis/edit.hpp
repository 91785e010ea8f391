// The user's correction of one recognised speech segment, and the evidence
// view for agents without per-letter times.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/value.hpp"

namespace tovra::analysis {

// The refusal while an analysis of the project runs (it holds the project's
// analysis lock and would write its own copy of the evidence over the edit).
inline constexpr std::string_view kAnalysisRunning =
    "SOURCE_ANALYSIS_RUNNING · กำลังวิเคราะห์ไฟล์ของโปรเจกต์นี้อยู่ แก้คำพูดได้เมื่อวิเคราะห์เสร็จ";

// Stores `text` as the segment's `editedText` in the source's `manifest.json`
// and in every index record of the hash; `text` (what was heard) stays.
Result<void> edit_segment(const std::filesystem::path& project, std::string_view hash, std::string_view segment_id,
                          const std::string& text);

// Removes every member named "letters", at any depth.
void without_letters(json::Value& v);

}  // namespace tovra::analysis
