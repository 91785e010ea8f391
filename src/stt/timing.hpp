// Phrase and letter times of a window's text from the engine's timed tokens:
// the text is matched letter by letter with the tokens, split into phrase
// pieces, and every phrase is squeezed into its speech window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/evidence.hpp"
#include "stt/char_align.hpp"
#include "stt/records.hpp"

namespace tovra::stt {

struct Token {
  char32_t c;
  std::int64_t start_ms;
  std::int64_t end_ms;
  size_t word;
};

struct Alignment {
  std::vector<std::optional<char_align::Pair>> per_char;  // one per character of the text
  std::vector<Token> tokens;
  size_t matched = 0;
  size_t letters = 0;
};

std::vector<Token> tokens_of(const std::vector<Word>& words);
std::optional<Alignment> align_any(std::u32string_view text, const std::vector<Word>& words);

std::optional<std::vector<analysis::Phrase>> phrase_times_heard(std::string_view text, const std::vector<Word>& words,
                                                                std::int64_t clip_start_ms, std::int64_t window_start,
                                                                std::int64_t window_end,
                                                                std::optional<std::string_view> other_reading);

}  // namespace tovra::stt
