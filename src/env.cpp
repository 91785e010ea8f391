#include "env.hpp"

#include <cstdlib>

#include "text/utf8.hpp"

namespace tovra::env {

std::optional<std::string> get(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!text::is_valid_utf8(s)) return std::nullopt;
  return s;
}

bool yes(std::string_view value) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
  return value == "1" || value == "yes" || value == "true";
}

bool switch_on(const char* name) {
  auto v = get(name);
  return v && yes(*v);
}

std::string website() {
  auto v = get("TOVRA_WEBSITE_URL");
  if (v && !text::is_blank(*v)) return *v;
  return std::string(kDefaultWebsite);
}

}  // namespace tovra::env
