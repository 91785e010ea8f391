#include "stt/disagree.hpp"

#include <array>
#include <limits>
#include <vector>

#include "stt/chars.hpp"
#include "text/utf8.hpp"

namespace tovra::stt::disagree {

namespace {

using Kind = Item::Kind;

struct Word {
  std::u32string_view text;
  Kind kind;
  std::uint64_t value;
};

// Order matters: the first word that matches wins.
constexpr std::array<Word, 17> kWords{{
    {U"ศูนย์", Kind::Number, 0},
    {U"หนึ่ง", Kind::Number, 1},
    {U"สอง", Kind::Number, 2},
    {U"สาม", Kind::Number, 3},
    {U"สี่", Kind::Number, 4},
    {U"ห้า", Kind::Number, 5},
    {U"หก", Kind::Number, 6},
    {U"เจ็ด", Kind::Number, 7},
    {U"แปด", Kind::Number, 8},
    {U"เก้า", Kind::Number, 9},
    {U"ยี่สิบ", Kind::Twenty, 0},
    {U"สิบ", Kind::Multiplier, 10},
    {U"ร้อย", Kind::Multiplier, 100},
    {U"พัน", Kind::Multiplier, 1000},
    {U"หมื่น", Kind::Multiplier, 10000},
    {U"แสน", Kind::Multiplier, 100000},
    {U"ล้าน", Kind::Million, 0},
}};
constexpr std::u32string_view kEt = U"เอ็ด";

struct Loan {
  std::string_view thai;
  std::string_view latin;
};

constexpr std::array<Loan, 24> kLoans{{
    {"เอไอ", "ai"},
    // The maker's brand, as people spell it in Thai.
    {"โทฟรา", "tovra"},
    {"โทฟร่า", "tovra"},
    {"โทวรา", "tovra"},
    {"แชทจีพีที", "chatgpt"},
    {"แชตจีพีที", "chatgpt"},
    {"เฟซบุ๊ก", "facebook"},
    {"เฟสบุ๊ค", "facebook"},
    {"เฟซบุ๊ค", "facebook"},
    {"ติ๊กต๊อก", "tiktok"},
    {"ยูทูบ", "youtube"},
    {"ยูทูป", "youtube"},
    {"กูเกิล", "google"},
    {"กูเกิ้ล", "google"},
    {"ออนไลน์", "online"},
    {"คอร์ส", "course"},
    {"คอนเทนต์", "content"},
    {"คอนเทนท์", "content"},
    {"เวิร์กช็อป", "workshop"},
    {"เวิร์คช็อป", "workshop"},
    {"โอเค", "ok"},
    {"แอปพลิเคชัน", "application"},
    {"เอ็นเตอร์ไพรส์", "enterprise"},
    {"โปรโมชั่น", "promotion"},
}};

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kMax / b ? kMax : a * b;
}

std::u32string comparison_chars(std::string_view text) {
  const std::u32string in = text::code_points(text);
  std::u32string step1;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == U'\u0E4D' && i + 1 < in.size() && in[i + 1] == U'\u0E32') {
      step1.push_back(U'\u0E33');
      ++i;
    } else {
      step1.push_back(in[i]);
    }
  }
  std::u32string out;
  for (char32_t c : step1) {
    for (char32_t l : chars::full_lower(c)) {
      if (l >= U'\u0E50' && l <= U'\u0E59') l = U'0' + (l - U'\u0E50');
      const bool thai_kept = chars::is_thai(l) && l != U'\u0E5A' && l != U'\u0E5B';
      if (chars::is_alphanumeric(l) || thai_kept) out.push_back(l);
    }
  }
  return out;
}

void write_value(std::u32string& out, std::uint64_t v) {
  for (char ch : std::to_string(v)) out.push_back(static_cast<char32_t>(ch));
}

void evaluate(const std::vector<Item>& items, std::u32string& out) {
  std::uint64_t t = 0;
  std::uint64_t p = 0;  // the pending number, when has_p
  bool has_p = false;
  for (const Item& it : items) {
    switch (it.kind) {
      case Kind::Number:
        if (has_p) {
          write_value(out, sat_add(t, p));
          t = 0;
        }
        p = it.value;
        has_p = true;
        break;
      case Kind::Multiplier:
        t = sat_add(t, sat_mul(has_p ? p : 1, it.value));
        has_p = false;
        break;
      case Kind::Million: {
        const std::uint64_t add = has_p ? p : (t == 0 ? 1 : 0);
        t = sat_mul(sat_add(t, add), 1'000'000);
        has_p = false;
        break;
      }
      case Kind::Twenty:
        if (has_p) {
          write_value(out, sat_add(t, p));
          t = 0;
        }
        t = sat_add(t, 20);
        has_p = false;
        break;
    }
  }
  write_value(out, has_p ? sat_add(t, p) : t);
}

std::u32string normalise_chars(std::string_view text) {
  const std::u32string c = comparison_chars(text);
  std::u32string out;
  size_t p = 0;
  while (p < c.size()) {
    auto first = item_at(c, p, false);
    if (!first) {
      size_t q = p;
      while (q < c.size() && chars::is_ascii_digit(c[q])) ++q;
      if (q == p) q = p + 1;
      out.append(c, p, q - p);
      p = q;
      continue;
    }
    std::vector<Item> items{*first};
    size_t end = p + first->length;
    while (end < c.size()) {
      auto next = item_at(c, end, items.back().kind != Kind::Number);
      if (!next) break;
      items.push_back(*next);
      end += next->length;
    }
    evaluate(items, out);
    p = end;
  }
  return out;
}

}  // namespace

std::optional<Item> item_at(std::u32string_view c, size_t p, bool after_multiplier) {
  if (p >= c.size()) return std::nullopt;
  if (chars::is_ascii_digit(c[p])) {
    size_t q = p;
    while (q < c.size() && chars::is_ascii_digit(c[q])) ++q;
    const size_t len = q - p;
    if (len == 1 || (len <= 12 && c[p] != U'0')) {
      std::uint64_t v = 0;
      for (size_t i = p; i < q; ++i) v = v * 10 + (c[i] - U'0');
      return Item{Kind::Number, v, len};
    }
    return std::nullopt;
  }
  const auto rest = c.substr(p);
  if (after_multiplier && rest.starts_with(kEt)) return Item{Kind::Number, 1, kEt.size()};
  for (const Word& w : kWords)
    if (rest.starts_with(w.text)) return Item{w.kind, w.value, w.text.size()};
  return std::nullopt;
}

std::string normalise(std::string_view text) { return text::from_code_points(normalise_chars(text)); }

std::string folded(std::string_view text) {
  std::u32string form = normalise_chars(text);
  for (const Loan& loan : kLoans) {
    const std::u32string key = normalise_chars(loan.thai);
    if (key.empty()) continue;
    const std::u32string repl = text::code_points(loan.latin);
    size_t pos = 0;
    while ((pos = form.find(key, pos)) != std::u32string::npos) {
      form.replace(pos, key.size(), repl);
      pos += repl.size();
    }
  }
  return text::from_code_points(form);
}

bool same_speech(std::string_view a, std::string_view b) {
  return normalise(a) == normalise(b) || folded(a) == folded(b);
}

std::string engine_label(std::string_view id) {
  const size_t slash = id.rfind('/');
  const std::string_view part = slash == std::string_view::npos ? id : id.substr(slash + 1);
  const size_t cut = part.find_first_of("-.:_");
  const std::string trimmed = chars::trim_ws_utf8(part.substr(0, cut));
  if (trimmed.empty()) return std::string(part);
  std::string out = trimmed;
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return out;
}

}  // namespace tovra::stt::disagree
