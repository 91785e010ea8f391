// Doubtful spans of a transcript, found by fixed text rules: a window with
// no real text, a short Latin utterance in a Thai source, a lone fragment
// between silences, a recognition loop, characters of a foreign script.
// Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/evidence.hpp"
#include "json/value.hpp"

namespace tovra::stt::suspect {

using Window = std::pair<std::int64_t, std::int64_t>;

struct Flag {
  std::string kind;
  std::string text;
  std::string note;
  std::optional<std::int64_t> start_ms;
  std::optional<std::int64_t> end_ms;
  bool operator==(const Flag&) const = default;
};

struct Context {
  std::optional<std::int64_t> gap_before_ms;
  std::optional<std::int64_t> gap_after_ms;
  std::optional<std::set<std::string>> known_words;
};

std::vector<Flag> suspect_spans(std::string_view text, std::optional<std::string_view> language,
                                std::optional<Window> window, const Context& context);
std::vector<std::vector<Flag>> for_segments(const std::vector<analysis::Segment>& segments, std::int64_t duration_ms);
void annotate_segments(json::Value& segments_json, const std::vector<analysis::Segment>& segments,
                       std::int64_t duration_ms);
json::Value to_json(const std::vector<Flag>& flags, std::optional<Window> window);
std::vector<Window> untranscribed_gaps(const std::vector<analysis::Segment>& segments, std::int64_t duration_ms);
std::optional<std::string> script_language(const std::vector<std::string_view>& texts);
std::optional<std::string> script_language(std::string_view text);
std::optional<std::string> script_language(const std::vector<analysis::Segment>& segments);
std::set<std::string> latin_words(const std::vector<std::string_view>& texts);
std::vector<std::string_view> words(std::string_view text);

}  // namespace tovra::stt::suspect
