#include "stt/suspect.hpp"

#include <algorithm>
#include <map>
#include <numeric>

#include "stt/chars.hpp"
#include "text/utf8.hpp"

namespace tovra::stt::suspect {

namespace {

using chars::Char;

constexpr std::string_view kUnreliable = "unreliable_window";
constexpr std::string_view kUnexpected = "unexpected_language";
constexpr std::string_view kIsolated = "isolated_short";
constexpr std::string_view kRepetition = "repetition";
constexpr std::string_view kScript = "script_mismatch";

std::string note_of(std::string_view kind) {
  if (kind == kUnreliable) return "No reliable text for this window; recheck a wider window.";
  if (kind == kUnexpected) return "Short Latin-only utterance in a Thai source; likely misheard Thai.";
  if (kind == kIsolated) return "Lone short word between silences; may be a misheard fragment.";
  if (kind == kRepetition) return "Same unit repeated 4+ times; possible ASR loop.";
  return "Script not expected for this source's language; likely ASR error.";
}

Flag make(std::string_view kind, std::string text, std::optional<Window> times) {
  Flag f{std::string(kind), std::move(text), note_of(kind), std::nullopt, std::nullopt};
  if (times) {
    f.start_ms = times->first;
    f.end_ms = times->second;
  }
  return f;
}

bool is_foreign(char32_t c) {
  return (c >= 0x0370 && c <= 0x052F) || (c >= 0x0590 && c <= 0x06FF) || (c >= 0x0900 && c <= 0x097F) ||
         (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF);
}

bool is_other_letter(char32_t c) { return c >= 0xAA && chars::is_alphabetic(c); }

// The text trimmed at both ends of characters that are not alphanumeric.
std::string_view trim_non_alnum(std::string_view s) {
  const auto cs = chars::decode(s);
  size_t b = 0, e = cs.size();
  while (b < e && !chars::is_alphanumeric(cs[b].c)) ++b;
  while (e > b && !chars::is_alphanumeric(cs[e - 1].c)) --e;
  if (b == e) return {};
  return s.substr(cs[b].begin, cs[e - 1].end - cs[b].begin);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return out;
}

bool is_latin_word(std::string_view w) {
  bool letter = false;
  for (char ch : w) {
    const auto c = static_cast<unsigned char>(ch);
    if (chars::is_latin_letter(c)) letter = true;
    else if (!chars::is_ascii_digit(c) && ch != '\'' && ch != '-') return false;
  }
  return letter;
}

const std::string& text_of(const analysis::Segment& s) { return s.edited_text ? *s.edited_text : s.text; }

}  // namespace

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  const auto cs = chars::decode(text);
  size_t i = 0;
  while (i < cs.size()) {
    while (i < cs.size() && chars::is_white_space(cs[i].c)) ++i;
    if (i == cs.size()) break;
    size_t j = i;
    while (j < cs.size() && !chars::is_white_space(cs[j].c)) ++j;
    const auto w = trim_non_alnum(text.substr(cs[i].begin, cs[j - 1].end - cs[i].begin));
    if (!w.empty()) out.push_back(w);
    i = j;
  }
  return out;
}

std::set<std::string> latin_words(const std::vector<std::string_view>& texts) {
  std::set<std::string> out;
  for (auto t : texts)
    for (auto w : words(t))
      if (is_latin_word(w)) out.insert(ascii_lower(w));
  return out;
}

std::optional<std::string> script_language(const std::vector<std::string_view>& texts) {
  std::uint64_t t = 0, l = 0, o = 0;
  for (auto text : texts)
    for (const Char& ch : chars::decode(text)) {
      if (chars::is_thai(ch.c)) ++t;
      else if (chars::is_latin_letter(ch.c)) ++l;
      else if (is_other_letter(ch.c)) ++o;
    }
  const std::uint64_t n = t + l + o;
  if (n <= 7) return std::nullopt;
  if (2 * t >= n) return "th";
  if (10 * l >= 9 * n) return "en";
  return std::nullopt;
}

std::optional<std::string> script_language(std::string_view text) {
  return script_language(std::vector<std::string_view>{text});
}

std::optional<std::string> script_language(const std::vector<analysis::Segment>& segments) {
  std::vector<std::string_view> texts;
  for (const auto& s : segments) texts.emplace_back(text_of(s));
  return script_language(texts);
}

std::vector<Flag> suspect_spans(std::string_view text, std::optional<std::string_view> language,
                                std::optional<Window> window, const Context& context) {
  const std::string_view trimmed = text::trim(text);
  const auto cs = chars::decode(trimmed);
  std::vector<Flag> flags;
  if (std::none_of(cs.begin(), cs.end(), [](const Char& c) { return chars::is_alphanumeric(c.c); })) {
    flags.push_back(make(kUnreliable, "", window));
    return flags;
  }
  const std::string_view core = trim_non_alnum(trimmed);
  auto times_if_whole = [&](std::string_view span) -> std::optional<Window> {
    if (trim_non_alnum(span) == core) return window;
    return std::nullopt;
  };
  auto slice = [&](size_t first, size_t last) {
    return trimmed.substr(cs[first].begin, cs[last].end - cs[first].begin);
  };

  std::string lang;
  if (language) lang = ascii_lower(text::trim(*language));
  const bool known_lang = lang == "th" || lang == "en";

  if (known_lang) {
    // Foreign-script runs: punctuation and blanks inside a run neither open nor close it.
    std::optional<size_t> run_first;
    size_t run_last = 0;
    auto close = [&] {
      if (!run_first) return;
      const auto span = slice(*run_first, run_last);
      flags.push_back(make(kScript, std::string(span), times_if_whole(span)));
      run_first.reset();
    };
    for (size_t i = 0; i < cs.size(); ++i) {
      if (is_foreign(cs[i].c)) {
        if (!run_first) run_first = i;
        run_last = i;
      } else if (chars::is_alphanumeric(cs[i].c)) {
        close();
      }
    }
    close();
  }

  if (lang == "th" && std::none_of(cs.begin(), cs.end(), [](const Char& c) { return is_other_letter(c.c); })) {
    const auto ws = words(trimmed);
    const bool all_latin = std::all_of(ws.begin(), ws.end(), [](std::string_view w) {
      return std::any_of(w.begin(), w.end(), [](char ch) { return chars::is_latin_letter(static_cast<unsigned char>(ch)); });
    });
    if (!ws.empty() && ws.size() <= 3 && all_latin) {
      auto excused = [&](std::string_view w) {
        if (std::any_of(w.begin(), w.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return true;
        if (w.size() >= 2 && std::all_of(w.begin(), w.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }))
          return true;
        const auto wc = chars::decode(w);
        for (size_t k = 1; k < wc.size(); ++k)
          if (chars::is_ascii_upper(wc[k].c)) return true;
        return context.known_words && context.known_words->contains(ascii_lower(w));
      };
      const bool any_not_excused = !std::all_of(ws.begin(), ws.end(), excused);
      const bool all_capital = std::all_of(ws.begin(), ws.end(), [](std::string_view w) { return w[0] >= 'A' && w[0] <= 'Z'; });
      if (any_not_excused && !all_capital) flags.push_back(make(kUnexpected, std::string(trimmed), window));
    }
  }

  // Recognition loops: a unit of 2 to 60 visible characters repeated back to back.
  std::vector<size_t> visible;
  for (size_t i = 0; i < cs.size(); ++i)
    if (!chars::is_white_space(cs[i].c)) visible.push_back(i);
  const size_t nv = visible.size();
  auto unit_has_letter = [&](size_t i, size_t len) {
    for (size_t k = i; k < i + len; ++k) {
      const char32_t c = cs[visible[k]].c;
      if (chars::is_latin_letter(c) || is_other_letter(c)) return true;
    }
    return false;
  };
  auto same_unit = [&](size_t a, size_t b, size_t len) {
    for (size_t k = 0; k < len; ++k)
      if (cs[visible[a + k]].c != cs[visible[b + k]].c) return false;
    return true;
  };
  size_t i = 0;
  while (i < nv) {
    bool won = false;
    for (size_t len = 2; len <= 60; ++len) {
      const size_t needed = len <= 15 ? 4 : 3;
      if (i + len * needed > nv) continue;
      if (!unit_has_letter(i, len)) continue;
      size_t count = 1;
      while (i + (count + 1) * len <= nv && same_unit(i, i + count * len, len)) ++count;
      if (count < needed) continue;
      const size_t last = i + count * len - 1;
      const auto span = slice(visible[i], visible[last]);
      flags.push_back(make(kRepetition, std::string(span), times_if_whole(span)));
      i = last + 1;
      won = true;
      break;
    }
    if (!won) ++i;
  }

  if (flags.empty()) {
    const auto count = std::count_if(cs.begin(), cs.end(),
                                     [](const Char& c) { return chars::is_alphanumeric(c.c) || chars::is_thai(c.c); });
    const bool has_ws = std::any_of(cs.begin(), cs.end(), [](const Char& c) { return chars::is_white_space(c.c); });
    if (count <= 6 && !has_ws && context.gap_before_ms && context.gap_after_ms && *context.gap_before_ms >= 500 &&
        *context.gap_after_ms >= 500)
      flags.push_back(make(kIsolated, std::string(trimmed), window));
  }
  return flags;
}

std::vector<std::vector<Flag>> for_segments(const std::vector<analysis::Segment>& segments, std::int64_t duration_ms) {
  const size_t n = segments.size();
  std::vector<std::vector<Flag>> out(n);
  const auto lang = script_language(segments);
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::pair(segments[a].start_ms, segments[a].end_ms) < std::pair(segments[b].start_ms, segments[b].end_ms);
  });
  std::vector<std::set<std::string>> own(n);
  std::map<std::string, size_t> seen_in;
  for (size_t k = 0; k < n; ++k) {
    own[k] = latin_words({text_of(segments[k])});
    for (const auto& w : own[k]) ++seen_in[w];
  }
  for (size_t pos = 0; pos < n; ++pos) {
    const size_t k = order[pos];
    const auto& seg = segments[k];
    if (seg.edited_text) continue;
    Context ctx;
    ctx.known_words.emplace();
    for (const auto& w : own[k])
      if (seen_in[w] >= 2) ctx.known_words->insert(w);
    ctx.gap_before_ms = pos == 0 ? seg.start_ms : seg.start_ms - segments[order[pos - 1]].end_ms;
    if (pos + 1 < n) ctx.gap_after_ms = segments[order[pos + 1]].start_ms - seg.end_ms;
    else ctx.gap_after_ms = duration_ms <= 0 ? 500 : duration_ms - seg.end_ms;
    std::optional<std::string_view> lang_view;
    if (lang) lang_view = *lang;
    auto flags = suspect_spans(seg.text, lang_view, Window{seg.start_ms, seg.end_ms}, ctx);
    for (auto& f : flags) {
      if (f.start_ms || f.text.empty() || !seg.phrases) continue;
      for (const auto& ph : *seg.phrases)
        if (ph.text.find(f.text) != std::string::npos) {
          f.start_ms = ph.start_ms;
          f.end_ms = ph.end_ms;
          break;
        }
    }
    out[k] = std::move(flags);
  }
  return out;
}

json::Value to_json(const std::vector<Flag>& flags, std::optional<Window> window) {
  json::Value arr = json::Value::array();
  for (const auto& f : flags) {
    json::Value o = json::Value::object();
    o["kind"] = f.kind;
    o["note"] = f.note;
    o["text"] = f.text;
    if (f.start_ms && f.end_ms && !(window && window->first == *f.start_ms && window->second == *f.end_ms)) {
      o["startMs"] = *f.start_ms;
      o["endMs"] = *f.end_ms;
    }
    arr.push_back(std::move(o));
  }
  return arr;
}

void annotate_segments(json::Value& segments_json, const std::vector<analysis::Segment>& segments,
                       std::int64_t duration_ms) {
  if (!segments_json.is_array() || segments_json.empty()) return;
  const auto flags = for_segments(segments, duration_ms);
  for (auto& el : segments_json) {
    if (!el.is_object()) continue;
    const auto id = el.find("id");
    if (id == el.end() || !id->is_string()) continue;
    for (size_t k = 0; k < segments.size(); ++k) {
      if (segments[k].id != id->get_ref<const std::string&>()) continue;
      if (!flags[k].empty()) el["suspect"] = to_json(flags[k], Window{segments[k].start_ms, segments[k].end_ms});
      break;
    }
  }
}

std::vector<Window> untranscribed_gaps(const std::vector<analysis::Segment>& segments, std::int64_t duration_ms) {
  std::vector<Window> spans;
  for (const auto& s : segments)
    if (!text::is_blank(text_of(s))) spans.emplace_back(s.start_ms, s.end_ms);
  std::sort(spans.begin(), spans.end());
  std::vector<Window> out;
  std::int64_t cursor = 0;
  for (const auto& [start, end] : spans) {
    if (start - cursor > 9999) out.emplace_back(cursor, start);
    cursor = std::max(cursor, end);
  }
  if (duration_ms - cursor > 9999) out.emplace_back(cursor, duration_ms);
  return out;
}

}  // namespace tovra::stt::suspect
