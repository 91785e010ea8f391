#include "stt/segments.hpp"

#include <algorithm>

#include "log.hpp"
#include "stt/chars.hpp"
#include "text/utf8.hpp"

namespace tovra::stt {

namespace {
constexpr log::Target kLogTarget = "tovra::stt";
}

std::string clean_text(std::string_view reply, std::int64_t window_ms) {
  const std::u32string in = text::code_points(reply);
  std::u32string copy;
  size_t run = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    run = (i > 0 && in[i] == in[i - 1]) ? run + 1 : 1;
    if (run <= 6) copy.push_back(in[i]);
  }
  const auto visible = std::count_if(copy.begin(), copy.end(), [](char32_t c) { return !chars::is_white_space(c); });
  const double limit = static_cast<double>(std::max<std::int64_t>(window_ms, 1)) / 1000.0 * 40.0 + 10.0;
  if (static_cast<double>(visible) > limit) {
    log::warn(kLogTarget, fmt::format("stt: discarded implausible text for a {} ms window", window_ms));
    return {};
  }
  return text::from_code_points(chars::trim_ws(copy));
}

std::optional<std::string> majority_language(const std::vector<ProbeResult>& probes) {
  struct Entry {
    std::string code;
    std::uint64_t count = 0;
    std::int64_t total = 0;
  };
  std::vector<Entry> entries;
  for (const auto& p : probes) {
    if (!p.language) continue;
    std::string code(text::trim(*p.language));
    if (code.empty() || code.size() > 8) continue;
    for (char& ch : code)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.code == code; });
    if (it == entries.end()) entries.push_back(Entry{code, 1, p.length_ms});
    else ++it->count, it->total += p.length_ms;
  }
  if (entries.empty()) return std::nullopt;
  const Entry* best = nullptr;
  std::uint64_t sum = 0;
  for (const auto& e : entries) {
    sum += e.count;
    if (!best || e.count > best->count || (e.count == best->count && e.total >= best->total)) best = &e;
  }
  if (2 * best->count >= sum) return best->code;
  return std::nullopt;
}

bool no_speech(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.empty()) return true;
  return (t.front() == '(' && t.back() == ')') || (t.front() == '[' && t.back() == ']');
}

std::vector<analysis::Segment> to_segments(const std::vector<SpeechWindow>& windows,
                                           const std::vector<WindowText>& texts) {
  std::vector<analysis::Segment> out;
  const size_t n = std::min(windows.size(), texts.size());
  for (size_t i = 0; i < n; ++i) {
    const auto& t = texts[i];
    if (no_speech(t.text)) continue;
    analysis::Segment s;
    s.id = "s" + std::to_string(i + 1);
    s.start_ms = windows[i].first;
    s.end_ms = windows[i].second;
    s.text = t.text;
    if (t.phrases && !t.phrases->empty()) s.phrases = t.phrases;
    s.heard_also = t.heard_also;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace tovra::stt
