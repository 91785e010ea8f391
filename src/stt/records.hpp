// What the cloud transcription of one speech window yields (text, timed
// words, detected language), and what the window driver makes of a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/evidence.hpp"
#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::stt {

// One timed piece; seconds from the first sample of the window's clip.
struct Word {
  std::string word;
  double start = 0;
  double end = 0;
  static const json::Schema<Word>& json_schema();
  bool operator==(const Word&) const = default;
};

struct Reply {
  std::string text;
  std::optional<std::string> language;
  std::vector<Word> words;
  static const json::Schema<Reply>& json_schema();
  bool operator==(const Reply&) const = default;
};

struct WindowText {
  std::string text;
  std::optional<std::vector<analysis::Phrase>> phrases;
  std::optional<analysis::HeardAlso> heard_also;
  std::optional<std::vector<Word>> words;
  std::int64_t clip_start_ms = 0;
  bool operator==(const WindowText&) const = default;
};

// The usable timed words of a service answer; anything else is skipped.
std::vector<Word> words(const json::Value& answer);
// The reply of a service answer; none when "text" is not a string.
std::optional<Reply> reply_from_answer(const json::Value& answer);

std::string stored_text(const Reply& r);
Result<Reply> read_stored(std::string_view text);
Result<Reply> read_stored_value(const json::Value& v);

}  // namespace tovra::stt
