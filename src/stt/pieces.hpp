// The phrase pieces of a window's text: runs between white space, ended
// after sentence marks, with one-character pieces joined to the one before.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::stt {

// Half-open character ranges, in text order.
std::vector<std::pair<size_t, size_t>> pieces(std::u32string_view text);

}  // namespace tovra::stt
