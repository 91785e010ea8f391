#include "agent_chat/store/sanitize.hpp"

namespace tovra::agent_chat::store {
namespace {

constexpr std::string_view kRedacted = "[redacted]";
constexpr std::string_view kImageOmitted = "[image omitted]";

// The byte length of the white-space character at `i`, 0 when there is none.
size_t white_space_at(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;                                                // U+2000..200A, U+2028, U+2029, U+202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
    out.append(text, from, at - from);
    out.append(with);
  }
  if (from == 0) return text;
  out.append(text, from, std::string::npos);
  return out;
}

std::string omit_inline_images(const std::string& text) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find("data:", from)) != std::string::npos;) {
    size_t end = at;
    while (end < text.size()) {
      const char c = text[end];
      if (c == '"' || c == '<' || c == '>' || white_space_at(text, end) > 0) break;
      ++end;
    }
    out.append(text, from, at - from);
    std::string_view run(text.data() + at, end - at);
    if (run.find(";base64,") != std::string_view::npos) out.append(kImageOmitted);
    else out.append(run);
    from = end;
  }
  if (from == 0) return text;
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace

std::string sanitize_text(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const auto& secret : secrets)
    if (!secret.empty()) out = replace_all(std::move(out), secret, kRedacted);
  return omit_inline_images(out);
}

json::Value sanitize(const json::Value& value, const std::vector<std::string>& secrets) {
  if (value.is_string()) return sanitize_text(value.get_ref<const std::string&>(), secrets);
  if (value.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& element : value) out.push_back(sanitize(element, secrets));
    return out;
  }
  if (value.is_object()) {
    json::Value out = json::Value::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = sanitize(it.value(), secrets);
    return out;
  }
  return value;
}

}  // namespace tovra::agent_chat::store
