#include "subtitle/word_spans.hpp"

#include <memory>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace tovra::subtitle {

namespace {

struct BreakCloser {
  void operator()(UBreakIterator* bi) const { ubrk_close(bi); }
};
using BreakPtr = std::unique_ptr<UBreakIterator, BreakCloser>;

// Opening a word iterator loads its dictionaries; one per thread is reused.
UBreakIterator* thread_iterator() {
  thread_local BreakPtr it = [] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* bi = ubrk_open(UBRK_WORD, "th", nullptr, 0, &status);
    if (U_FAILURE(status)) {
      if (bi) ubrk_close(bi);
      return BreakPtr{};
    }
    return BreakPtr{bi};
  }();
  return it.get();
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> word_spans(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (text.empty()) return out;
  UBreakIterator* bi = thread_iterator();
  if (!bi) return out;
  UErrorCode status = U_ZERO_ERROR;
  // A UTF-8 UText makes the iterator's positions byte offsets of `text`.
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return out;
  ubrk_setUText(bi, ut, &status);
  if (U_SUCCESS(status)) {
    int32_t start = ubrk_first(bi);
    for (int32_t end = ubrk_next(bi); end != UBRK_DONE; start = end, end = ubrk_next(bi)) {
      if (ubrk_getRuleStatus(bi) >= UBRK_WORD_NONE_LIMIT) {
        out.emplace_back(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
      }
    }
  }
  // Detach the text before closing it: the iterator outlives this call.
  UErrorCode reset = U_ZERO_ERROR;
  UText* empty = utext_openUTF8(nullptr, "", 0, &reset);
  ubrk_setUText(bi, empty, &reset);
  utext_close(ut);
  utext_close(empty);
  return out;
}

}  // namespace tovra::subtitle
