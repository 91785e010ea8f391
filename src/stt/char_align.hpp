// Letter-by-letter alignment of a text with a reference that may hold extra
// characters before, after and inside it (a transcript against the timed
// tokens of the engine, a cue against heard words). Fixed scores and
// tie-breaks: the same inputs always give the same alignment.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tovra::stt::char_align {

struct Pair {
  size_t index;  // into the reference
  bool same;     // equal after folding ASCII capitals
  bool operator==(const Pair&) const = default;
};

// Most character pairs one alignment may weigh (about 40 MB of directions).
inline constexpr std::size_t kMaxCells = 40'000'000;

// One entry per character of `a`; nothing when the inputs are too large.
std::optional<std::vector<std::optional<Pair>>> align(std::u32string_view a, std::u32string_view b);

}  // namespace tovra::stt::char_align
