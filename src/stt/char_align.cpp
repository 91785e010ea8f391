#include "stt/char_align.hpp"

#include <cstdint>

#include "stt/chars.hpp"

namespace tovra::stt::char_align {

namespace {
bool matches(char32_t x, char32_t y) { return x == y || chars::ascii_lower(x) == chars::ascii_lower(y); }
enum : std::uint8_t { kDiag = 0, kUp = 1, kLeft = 2 };
}  // namespace

std::optional<std::vector<std::optional<Pair>>> align(std::u32string_view a, std::u32string_view b) {
  const size_t n = a.size(), m = b.size();
  if (n == 0) return std::vector<std::optional<Pair>>{};
  if (m == 0) return std::vector<std::optional<Pair>>(n);
  if (n > kMaxCells / m) return std::nullopt;  // also covers n × m overflowing
  if (n * m > kMaxCells) return std::nullopt;

  const size_t w = m + 1;
  std::vector<std::uint8_t> dir((n + 1) * w, kLeft);
  std::vector<std::int32_t> prev(w, 0), cur(w, 0);
  for (size_t j = 1; j <= n; ++j) {
    cur[0] = prev[0] - 1;
    dir[j * w] = kUp;
    const bool last_row = j == n;
    for (size_t k = 1; k <= m; ++k) {
      const std::int32_t d = prev[k - 1] + (matches(a[j - 1], b[k - 1]) ? 2 : -1);
      const std::int32_t e = prev[k] - 1;
      const std::int32_t f = last_row ? cur[k - 1] : cur[k - 1] - 1;
      if (d >= e && d >= f) {
        cur[k] = d;
        dir[j * w + k] = kDiag;
      } else if (e < f) {
        cur[k] = f;
        dir[j * w + k] = kLeft;
      } else {
        cur[k] = e;
        dir[j * w + k] = kUp;
      }
    }
    std::swap(prev, cur);
  }

  std::vector<std::optional<Pair>> out(n);
  size_t j = n, k = m;
  while (j > 0) {
    if (k == 0) {
      --j;
      continue;
    }
    switch (dir[j * w + k]) {
      case kDiag:
        out[j - 1] = Pair{k - 1, chars::ascii_lower(a[j - 1]) == chars::ascii_lower(b[k - 1])};
        --j;
        --k;
        break;
      case kUp:
        --j;
        break;
      default:
        --k;
        break;
    }
  }
  return out;
}

}  // namespace tovra::stt::char_align
