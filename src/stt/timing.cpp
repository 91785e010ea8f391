#include "stt/timing.hpp"

#include <algorithm>

#include "stt/chars.hpp"
#include "stt/disagree.hpp"
#include "stt/numbers.hpp"
#include "stt/pieces.hpp"
#include "text/utf8.hpp"

namespace tovra::stt {

namespace {

constexpr size_t kMaxPieces = 200;

using Range = std::pair<size_t, size_t>;

bool is_speech_char(char32_t c) { return chars::is_alphanumeric(c) || chars::is_thai(c); }

bool holds_speech(std::u32string_view text, Range r) {
  for (size_t i = r.first; i < r.second; ++i)
    if (is_speech_char(text[i])) return true;
  return false;
}

struct Ctx {
  std::u32string_view text;
  const Alignment& al;
  std::int64_t clip;
  std::int64_t ws;
  std::int64_t we;
  const std::vector<Word>& words;
};

// The phrase of a character range: trimmed text and letter times from `start`.
analysis::Phrase phrase_of(const Ctx& c, Range r, std::int64_t start, std::int64_t end) {
  size_t b = r.first, e = r.second;
  while (b < e && chars::is_white_space(c.text[b])) ++b;
  while (e > b && chars::is_white_space(c.text[e - 1])) --e;
  analysis::Phrase p;
  p.text = text::from_code_points(c.text.substr(b, e - b));
  p.start_ms = start;
  p.end_ms = end;
  std::vector<std::optional<std::int64_t>> letters;
  bool any = false;
  for (size_t i = b; i < e; ++i) {
    const auto& a = c.al.per_char[i];
    if (a && a->same) {
      letters.push_back(std::max<std::int64_t>(0, c.clip + c.al.tokens[a->index].start_ms - start));
      any = true;
    } else {
      letters.push_back(std::nullopt);
    }
  }
  if (any) p.letters = std::move(letters);
  return p;
}

std::optional<std::vector<analysis::Phrase>> partial_phrases(const Ctx& c, const std::vector<Range>& pieces) {
  struct Timed {
    bool timed = false;
    std::int64_t start = 0, end = 0;
  };
  std::vector<Timed> t(pieces.size());
  size_t all_letters = 0, timed_letters = 0, timed_same = 0;
  std::optional<size_t> last_token;
  bool any = false;
  for (size_t k = 0; k < pieces.size(); ++k) {
    size_t same = 0, letters = 0;
    std::optional<size_t> first, last;
    for (size_t i = pieces[k].first; i < pieces[k].second; ++i) {
      if (!chars::is_white_space(c.text[i])) ++letters;
      const auto& a = c.al.per_char[i];
      if (!a) continue;
      if (a->same) ++same;
      first = first ? std::min(*first, a->index) : a->index;
      last = last ? std::max(*last, a->index) : a->index;
    }
    all_letters += letters;
    if (same < 2 || 3 * same < 2 * letters) continue;
    if (last_token && *first <= *last_token) return std::nullopt;
    last_token = *last;
    t[k] = Timed{true, c.clip + c.al.tokens[*first].start_ms, c.clip + c.al.tokens[*last].end_ms};
    timed_letters += letters;
    timed_same += same;
    any = true;
  }
  if (!any || timed_same < 3 || 6 * timed_letters < all_letters) return std::nullopt;

  std::vector<analysis::Phrase> out;
  std::int64_t running = c.ws;
  size_t k = 0;
  while (k < pieces.size()) {
    if (!t[k].timed) {
      size_t j = k;
      while (j < pieces.size() && !t[j].timed) ++j;
      const std::int64_t end = j < pieces.size() ? std::clamp(t[j].start, running, std::max(running, c.we)) : c.we;
      if (end <= running) return std::nullopt;
      analysis::Phrase p = phrase_of(c, Range{pieces[k].first, pieces[j - 1].second}, running, end);
      p.letters.reset();
      p.timing = "window";
      out.push_back(std::move(p));
      running = end;
      k = j;
      continue;
    }
    const std::int64_t start = std::max(std::clamp(t[k].start, c.ws, c.we), running);
    const std::int64_t end = std::clamp(t[k].end, start, std::max(start, c.we));
    if (end <= start) return std::nullopt;
    out.push_back(phrase_of(c, pieces[k], start, end));
    running = end;
    ++k;
  }
  return out;
}

bool has_latin(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) { return chars::is_latin_letter(static_cast<unsigned char>(ch)); });
}
bool has_thai(std::string_view s) {
  for (char32_t c : text::code_points(s))
    if (chars::is_thai(c)) return true;
  return false;
}

void heard_per_phrase(const Ctx& c, const std::vector<Range>& ranges, std::vector<analysis::Phrase>& phrases,
                      std::u32string_view other) {
  const auto& tokens = c.al.tokens;
  std::vector<size_t> first(phrases.size());
  std::optional<size_t> latest_max;
  for (size_t i = 0; i < phrases.size(); ++i) {
    std::optional<size_t> lo, hi;
    for (size_t k = ranges[i].first; k < ranges[i].second; ++k) {
      const auto& a = c.al.per_char[k];
      if (!a || !a->same) continue;
      lo = lo ? std::min(*lo, a->index) : a->index;
      hi = hi ? std::max(*hi, a->index) : a->index;
    }
    if (lo) {
      first[i] = *lo;
      latest_max = hi;
    } else {
      first[i] = latest_max ? *latest_max + 1 : 0;
    }
  }
  for (size_t i = 1; i < first.size(); ++i)
    if (first[i] <= first[i - 1]) return;
  if (!first.empty()) first[0] = 0;

  std::vector<size_t> pos(tokens.size());
  size_t cursor = 0;
  for (size_t k = 0; k < other.size() && cursor < tokens.size(); ++k)
    if (other[k] == tokens[cursor].c) pos[cursor++] = k;
  const bool placed = cursor == tokens.size();

  auto word_chars = [&](size_t w) { return text::code_points(c.words[w].word).size(); };
  for (size_t i = 0; i < phrases.size(); ++i) {
    std::string share;
    const bool last = i + 1 == phrases.size();
    if (placed) {
      const size_t from = i == 0 ? 0 : (first[i] < tokens.size() ? pos[first[i]] : other.size());
      const size_t to = last ? other.size() : (first[i + 1] < tokens.size() ? pos[first[i + 1]] : other.size());
      share = text::from_code_points(chars::trim_ws(other.substr(from, to > from ? to - from : 0)));
    } else {
      const size_t to = last ? tokens.size() : std::min(first[i + 1], tokens.size());
      std::u32string built;
      for (size_t k = first[i]; k < to; ++k) {
        if (k > first[i] && tokens[k].word != tokens[k - 1].word &&
            !(word_chars(tokens[k].word) < 2 && word_chars(tokens[k - 1].word) < 2))
          built.push_back(U' ');
        built.push_back(tokens[k].c);
      }
      share = text::from_code_points(built);
    }
    const std::string& ptext = phrases[i].text;
    const bool p_latin = has_latin(ptext), p_thai = has_thai(ptext);
    const bool s_latin = has_latin(share), s_thai = has_thai(share);
    if ((p_latin && !p_thai && s_thai && !s_latin) || (p_thai && !p_latin && s_latin && !s_thai)) continue;
    if (!disagree::same_speech(ptext, share)) phrases[i].heard_also = share;
  }
}

}  // namespace

std::vector<Token> tokens_of(const std::vector<Word>& words) {
  std::vector<Token> out;
  for (size_t w = 0; w < words.size(); ++w) {
    const std::int64_t s = seconds_to_ms(words[w].start), e = seconds_to_ms(words[w].end);
    for (char32_t ch : text::code_points(words[w].word))
      if (!chars::is_white_space(ch)) out.push_back(Token{ch, s, e, w});
  }
  return out;
}

std::optional<Alignment> align_any(std::u32string_view text, const std::vector<Word>& words) {
  Alignment al;
  al.tokens = tokens_of(words);
  if (al.tokens.empty()) return std::nullopt;
  std::u32string kept, token_chars;
  std::vector<size_t> where;
  for (size_t i = 0; i < text.size(); ++i)
    if (!chars::is_white_space(text[i])) {
      kept.push_back(text[i]);
      where.push_back(i);
    }
  if (kept.empty()) return std::nullopt;
  for (const auto& t : al.tokens) token_chars.push_back(t.c);
  auto aligned = char_align::align(kept, token_chars);
  if (!aligned) return std::nullopt;
  al.per_char.assign(text.size(), std::nullopt);
  for (size_t k = 0; k < kept.size(); ++k) {
    al.per_char[where[k]] = (*aligned)[k];
    if ((*aligned)[k] && (*aligned)[k]->same) ++al.matched;
  }
  al.letters = kept.size();
  return al;
}

std::optional<std::vector<analysis::Phrase>> phrase_times_heard(std::string_view text_utf8, const std::vector<Word>& words,
                                                                std::int64_t clip, std::int64_t ws, std::int64_t we,
                                                                std::optional<std::string_view> other_reading) {
  if (words.empty() || we <= ws) return std::nullopt;
  const std::u32string text = text::code_points(text_utf8);
  const auto ps = pieces(text);
  if (ps.empty() || ps.size() > kMaxPieces) return std::nullopt;
  const auto al = align_any(text, words);
  if (!al) return std::nullopt;
  const Ctx c{text, *al, clip, ws, we, words};
  if (al->matched * 4 < al->letters * 3) return partial_phrases(c, ps);

  struct PieceTime {
    bool own = false;     // timed by its own letters
    bool filled = false;  // timed from the gap between its neighbours
    std::int64_t start = 0, end = 0;
    bool timed() const { return own || filled; }
  };
  std::vector<PieceTime> pt(ps.size());
  bool any = false;
  for (size_t k = 0; k < ps.size(); ++k) {
    std::optional<size_t> first, last;
    bool same = false;
    for (size_t i = ps[k].first; i < ps[k].second; ++i) {
      const auto& a = al->per_char[i];
      if (!a) continue;
      if (a->same) same = true;
      if (!first) first = a->index;
      last = a->index;
    }
    if (!same) continue;
    pt[k] = PieceTime{true, false, al->tokens[*first].start_ms, al->tokens[*last].end_ms};
    any = true;
  }
  if (!any) return std::nullopt;
  for (size_t k = 0; k < ps.size(); ++k) {
    if (pt[k].timed()) continue;
    std::optional<size_t> before, after;
    for (size_t j = k; j-- > 0;)
      if (pt[j].timed()) {
        before = j;
        break;
      }
    for (size_t j = k + 1; j < ps.size(); ++j)
      if (pt[j].own) {
        after = j;
        break;
      }
    if (before && after && pt[*before].end < pt[*after].start)
      pt[k] = PieceTime{false, true, pt[*before].end, pt[*after].start};
  }

  struct Entry {
    Range range;
    std::int64_t start, end;
    bool marked;
  };
  std::vector<Entry> entries;
  std::optional<size_t> held_start;
  bool held_speech = false;
  for (size_t k = 0; k < ps.size(); ++k) {
    if (pt[k].timed()) {
      Entry e{ps[k], pt[k].start, pt[k].end, pt[k].filled};
      if (entries.empty() && held_start) {
        e.range.first = *held_start;
        e.marked = e.marked || held_speech;
      }
      entries.push_back(e);
    } else if (entries.empty()) {
      if (!held_start) held_start = ps[k].first;
      held_speech = held_speech || holds_speech(text, ps[k]);
    } else {
      entries.back().range.second = ps[k].second;
      if (holds_speech(text, ps[k])) entries.back().marked = true;
    }
  }

  std::vector<analysis::Phrase> phrases;
  std::vector<Range> ranges;
  std::int64_t running = ws;
  for (const auto& e : entries) {
    const auto trimmed = chars::trim_ws(std::u32string_view(text).substr(e.range.first, e.range.second - e.range.first));
    if (trimmed.empty()) continue;
    const std::int64_t start = std::max(std::clamp(clip + e.start, ws, we), running);
    const std::int64_t end = std::clamp(clip + e.end, start, std::max(start, we));
    running = end;
    analysis::Phrase p = phrase_of(c, e.range, start, end);
    if (e.marked) p.timing = "window";
    phrases.push_back(std::move(p));
    ranges.push_back(e.range);
  }
  if (phrases.empty()) return std::nullopt;
  if (other_reading) heard_per_phrase(c, ranges, phrases, text::code_points(*other_reading));
  return phrases;
}

}  // namespace tovra::stt
