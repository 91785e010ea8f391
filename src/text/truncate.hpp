// Named ways of shortening text. Each variant is its own function because the
// places that shorten text differ in what they keep and what they append.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra::text {

inline constexpr size_t kStoredTextLimit = 8000;

// Whole when at most `max_bytes` long; otherwise the head cut at the largest UTF-8
// character boundary at or below `max_bytes`, followed by "…" (U+2026).
std::string head_bytes_with_ellipsis(std::string_view s, size_t max_bytes = kStoredTextLimit);

}  // namespace tovra::text
