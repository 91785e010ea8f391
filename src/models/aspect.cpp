#include "models/aspect.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "text/utf8.hpp"

namespace tovra::models {

namespace {

constexpr const char* kAspectHelp =
    "ระบุสัดส่วนคลิปเป็น กว้าง:สูง เช่น 4:5 หรือ 1920:1080 หรือขนาดพิกเซลเป๊ะ เช่น 1080x1350 — "
    "ถ้ายังไม่ทราบ ให้ถามผู้ใช้ก่อนเริ่มงาน";

std::optional<double> ratio_side(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.')) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v) || v <= 0) return std::nullopt;
  return v;
}

std::optional<double> pixel_side(std::string_view s) {
  s = text::trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size() || v < 16 || v > 8192) return std::nullopt;
  return static_cast<double>(v - v % 2);
}

std::optional<AspectSize> parse_ratio(std::string_view text) {
  if (auto colon = text.find(':'); colon != std::string_view::npos) {
    auto w = ratio_side(text.substr(0, colon));
    auto h = ratio_side(text.substr(colon + 1));
    if (!w || !h) return std::nullopt;
    double r = *w / *h;
    if (!(r >= 1.0 / 960.0 && r <= 960.0)) return std::nullopt;
    return AspectSize{*w, *h};
  }
  std::string_view t = text::trim(text);
  size_t at = t.find('x');
  size_t sep_len = 1;
  if (at == std::string_view::npos) at = t.find('X');
  if (at == std::string_view::npos) {
    at = t.find("\u00D7");
    sep_len = 2;
  }
  if (at == std::string_view::npos) return std::nullopt;
  auto w = pixel_side(t.substr(0, at));
  auto h = pixel_side(t.substr(at + sep_len));
  if (!w || !h) return std::nullopt;
  return AspectSize{*w, *h};
}

}  // namespace

Result<AspectSize> validate_aspect(std::string_view text) {
  if (auto size = parse_ratio(text)) return *size;
  return fail(AppError::invalid(kAspectHelp));
}

}  // namespace tovra::models
