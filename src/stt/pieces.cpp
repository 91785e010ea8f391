#include "stt/pieces.hpp"

#include "stt/chars.hpp"

namespace tovra::stt {

namespace {
bool sentence_mark(char32_t c) {
  return c == U'!' || c == U'.' || c == U'?' || c == U'\u2026' || c == U'\u3002' || c == U'\uFF01' ||
         c == U'\uFF1F';
}
}  // namespace

std::vector<std::pair<size_t, size_t>> pieces(std::u32string_view text) {
  std::vector<std::pair<size_t, size_t>> first;
  bool open = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (chars::is_white_space(c)) {
      if (open) first.emplace_back(start, i);
      open = false;
      continue;
    }
    if (!open) {
      open = true;
      start = i;
    }
    if (sentence_mark(c) && (i + 1 == text.size() || !chars::is_numeric(text[i + 1]))) {
      first.emplace_back(start, i + 1);
      open = false;
    }
  }
  if (open) first.emplace_back(start, text.size());

  std::vector<std::pair<size_t, size_t>> out;
  for (const auto& p : first) {
    size_t visible = 0;
    for (size_t i = p.first; i < p.second; ++i)
      if (!chars::is_white_space(text[i])) ++visible;
    if (visible < 2 && !out.empty()) out.back().second = p.second;
    else out.push_back(p);
  }
  return out;
}

}  // namespace tovra::stt
