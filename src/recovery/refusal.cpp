#include "recovery/refusal.hpp"

namespace tovra::recovery {
namespace {

constexpr std::string_view kInvalidPrefix = "invalid: ";

std::string_view without_invalid_prefix(std::string_view m) {
  if (m.size() >= kInvalidPrefix.size() && m.substr(0, kInvalidPrefix.size()) == kInvalidPrefix)
    m.remove_prefix(kInvalidPrefix.size());
  return m;
}

bool code_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

bool is_refusal(std::string_view message) {
  std::string_view m = without_invalid_prefix(message);
  size_t n = 0;
  while (n < m.size() && code_char(m[n])) ++n;
  std::string_view code = m.substr(0, n);
  if (code.size() < 3 || code.find('_') == std::string_view::npos || !(code[0] >= 'A' && code[0] <= 'Z'))
    return false;
  std::string_view rest = m.substr(n);
  return rest.starts_with(" \xC2\xB7") || rest.starts_with(":");
}

bool is_uncoded_legacy_refusal(std::string_view message) {
  std::string_view m = without_invalid_prefix(message);
  return m == "การปรับอัตโนมัติต้องมีไฟล์เสียงพากย์ที่สร้างไว้ก่อน" || m == "ไม่พบแผนตัดของคลิปนี้" ||
         m == "ไม่พบเสียงพูดในไฟล์พากย์" || m.starts_with("ซับถูกแบ่งหรือรวมต่างจากประโยคเสียงแล้ว");
}

}  // namespace tovra::recovery
