// Whether two readings of the same speech say the same thing. Engines write
// one Thai utterance many ways (number words or digits, Thai or ASCII digits,
// spaces or none, loanwords in Thai letters), so texts are compared in a
// comparison form rather than as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::stt::disagree {

struct Item {
  enum class Kind { Number, Multiplier, Million, Twenty };
  Kind kind;
  std::uint64_t value = 0;
  size_t length = 0;  // characters covered
};

// The number item at position p of a comparison character list.
std::optional<Item> item_at(std::u32string_view c, size_t p, bool after_multiplier);

std::string normalise(std::string_view text);
std::string folded(std::string_view text);
bool same_speech(std::string_view a, std::string_view b);
// Short lower-case label of an engine or model identifier ("grok", "gemini").
std::string engine_label(std::string_view id);

}  // namespace tovra::stt::disagree
