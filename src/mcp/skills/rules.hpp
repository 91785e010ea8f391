// The rules every agent follows when it edits through the MCP tools: one
// document of forty sections held in the program, served whole, by section,
// as an index, as the in-app chat's selection, and identified by a digest.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"

namespace tovra::mcp::skills {

struct RuleSection {
  std::string text;  // the section's bytes of the full rules, untrimmed
  std::string id;
  std::string title;
  std::string summary;
  bool in_app = false;
};

struct RuleHeading {
  std::string_view id;
  std::string_view marker;  // the exact text the section begins with
  std::string_view title;
  std::string_view summary;
  bool in_app = false;
};

inline constexpr size_t kRuleSectionCount = 40;
inline constexpr size_t kReadFirstCount = 13;

// The forty sections in the order they stand in the full rules.
extern const RuleHeading RULE_HEADINGS[kRuleSectionCount];
// What an agent reads before its first video step, in this order.
extern const std::string_view READ_FIRST[kReadFirstCount];

// The paragraph on handing a page to the user: a section of the full rules and
// a paragraph of the initialize text.
std::string_view show_in_app_rule();
// The verbatim-subtitles sentence: the last section and the end of the fixed
// points.
std::string_view verbatim_sentence();

std::string full_instructions();
std::vector<RuleSection> rule_sections();
// {"chars", "id", "summary", "title"}; chars counts the characters (not bytes)
// of the trimmed section text.
json::Value rules_index(const RuleSection& section);
std::string fixed_points();
std::string in_app_rules();
// SHA-256 of the full rules, 64 lowercase hexadecimal digits.
std::string instruction_digest();
std::string external_skill_reading();

// The byte ranges of the sections in `full`, or the defect of the program's
// data that prevents cutting it (checked when the shipped text is first cut).
using Cuts = std::vector<std::pair<size_t, size_t>>;
std::expected<Cuts, std::string> cut_sections(std::string_view full, const RuleHeading* headings, size_t count);
// The "best" note of a tier-notes document, or the defect.
std::expected<std::string, std::string> best_tier_note(std::string_view tier_notes_json);

}  // namespace tovra::mcp::skills
