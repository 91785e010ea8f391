// Words of a subtitle text, found with ICU's dictionary word segmenter so
// that Thai (written without spaces) is split into words too.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::subtitle {

// Byte spans [begin, end) of the segments that count as words (letters,
// numbers, kana, ideographs); spaces and punctuation are left out. A text
// that ICU cannot segment gives no spans.
std::vector<std::pair<std::size_t, std::size_t>> word_spans(std::string_view text);

}  // namespace tovra::subtitle
