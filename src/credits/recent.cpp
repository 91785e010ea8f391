#include "credits/recent.hpp"

#include "text/utf8.hpp"

namespace tovra::credits {
namespace {

json::Value copied(const json::Value& element, const char* key) {
  if (!element.is_object()) return nullptr;
  auto it = element.find(key);
  return it == element.end() ? json::Value(nullptr) : *it;
}

const std::string* text_of(const json::Value& element, const char* key) {
  if (!element.is_object()) return nullptr;
  auto it = element.find(key);
  if (it == element.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool signed_digits(const std::string& s) {
  std::string_view v = s;
  if (v.starts_with('-')) v.remove_prefix(1);
  if (v.empty()) return false;
  for (char c : v)
    if (c < '0' || c > '9') return false;
  return true;
}

bool name_like(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// At most 160 bytes and no control character (C0, DEL, C1).
bool reference_like(const std::string& s) {
  if (s.size() > 160) return false;
  for (char32_t cp : text::code_points(s))
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  return true;
}

json::Value text_if(const std::string* s, bool (*rule)(const std::string&)) {
  if (s && rule(*s)) return *s;
  return nullptr;
}

int64_t created_at_ms(const std::string* text, db::Connection& dates) {
  if (!text) return 0;
  auto st = dates.prepare("SELECT CAST(round((julianday(?1)-2440587.5)*86400000) AS INTEGER)");
  if (!st || !st->bind(1, *text) || !st->step().value_or(false)) return 0;
  return st->opt_int64(0).value_or(0);
}

}  // namespace

json::Value recent_record(const json::Value& element, db::Connection& dates) {
  json::Value r = json::Value::object();
  r["id"] = copied(element, "id");
  r["kind"] = copied(element, "kind");
  r["credits"] = copied(element, "credits");
  r["created_at_ms"] = created_at_ms(text_of(element, "createdAt"), dates);
  r["micro"] = text_if(text_of(element, "micro"), signed_digits);
  r["tier"] = text_if(text_of(element, "tier"), name_like);
  r["request_kind"] = text_if(text_of(element, "requestKind"), name_like);
  if (element.is_object() && element.contains("toolNames") && element["toolNames"].is_array()) {
    json::Value tools = json::Value::array();
    for (const auto& name : element["toolNames"]) {
      if (tools.size() == 32) break;
      if (name.is_string() && name_like(name.get_ref<const std::string&>())) tools.push_back(name);
    }
    r["tools"] = std::move(tools);
  } else {
    r["tools"] = nullptr;
  }
  r["run_ref"] = text_if(text_of(element, "runRef"), reference_like);
  r["step_ref"] = text_if(text_of(element, "stepRef"), reference_like);
  return r;
}

}  // namespace tovra::credits
