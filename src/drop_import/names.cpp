#include "drop_import/names.hpp"

#include <unicode/uchar.h>

#include "drop_import/file_text.hpp"
#include "text/utf8.hpp"

namespace tovra::drop_import {
namespace {

bool is_white(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool replaced_by_space(char32_t c) {
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

bool reserved_device_name(std::u32string_view name) {
  auto dot = name.find(U'.');
  std::u32string head(name.substr(0, dot));
  while (!head.empty() && is_white(head.back())) head.pop_back();
  for (auto& c : head)
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
  if (head == U"CON" || head == U"PRN" || head == U"AUX" || head == U"NUL") return true;
  return head.size() == 4 && (head.starts_with(U"COM") || head.starts_with(U"LPT")) && head[3] >= U'0' &&
         head[3] <= U'9';
}

}  // namespace

std::string folder_name(const std::filesystem::path& dropped, const std::string& date) {
  std::string stem;
  if (auto name = file_name(dropped)) stem = split_stem(lossy(*name)).stem;

  std::u32string chars = text::code_points(stem);
  for (auto& c : chars)
    if (replaced_by_space(c)) c = U' ';

  // Collapse white-space runs to one space, which also trims both ends.
  std::u32string joined;
  size_t i = 0;
  while (i < chars.size()) {
    while (i < chars.size() && is_white(chars[i])) ++i;
    size_t start = i;
    while (i < chars.size() && !is_white(chars[i])) ++i;
    if (i > start) {
      if (!joined.empty()) joined += U' ';
      joined.append(chars, start, i - start);
    }
  }
  if (joined.size() > 40) joined.resize(40);

  auto trimmed_char = [](char32_t c) { return c == U' ' || c == U'-' || c == U'.'; };
  size_t b = 0, e = joined.size();
  while (b < e && trimmed_char(joined[b])) ++b;
  while (e > b && trimmed_char(joined[e - 1])) --e;
  std::u32string name = joined.substr(b, e - b);

  std::string result = name.empty() || reserved_device_name(name) ? std::string("คลิป") : text::from_code_points(name);

  std::string suffix;
  for (char c : date) {
    if (suffix.size() == 10) break;
    if ((c >= '0' && c <= '9') || c == '-') suffix += c;
  }
  return suffix.empty() ? result : result + "-" + suffix;
}

Result<std::filesystem::path> unique_folder(const std::filesystem::path& root, const std::string& name) {
  for (int n = 1; n <= kMaxNameAttempts; ++n) {
    auto candidate = root / (n == 1 ? name : name + "-" + std::to_string(n));
    if (!something_at(candidate)) return candidate;
  }
  return fail(AppError::other("no free folder name for " + name + " in " + lossy(root)));
}

}  // namespace tovra::drop_import
