#include "shell/access.hpp"

#include <cctype>

#include "ids.hpp"
#include "mcp/auth.hpp"

namespace tovra::shell {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

LaunchSecrets LaunchSecrets::generate() { return {ids::random_hex(32), ids::random_hex(32)}; }

Access::Access(uint16_t port, LaunchSecrets secrets)
    : port_(port),
      secrets_(std::move(secrets)),
      origin_("http://127.0.0.1:" + std::to_string(port)),
      host_("127.0.0.1:" + std::to_string(port)),
      cookie_name_("tovra_session_" + std::to_string(port)) {}

bool Access::host_ok(std::string_view host) const { return host == host_; }

bool Access::origin_ok(std::optional<std::string_view> origin, bool required) const {
  if (!origin) return !required;
  return *origin == origin_;
}

bool Access::token_ok(std::string_view token) const { return mcp::auth::secrets_equal(token, secrets_.token); }

bool Access::cookie_ok(std::optional<std::string_view> header) const {
  if (!header) return false;
  std::string_view rest = *header;
  bool found = false;
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    std::string_view pair = trim(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != cookie_name_) continue;
    // Every cookie of our name must match: a planted second one is not a pass.
    if (!mcp::auth::secrets_equal(pair.substr(eq + 1), secrets_.session)) return false;
    found = true;
  }
  return found;
}

bool Access::json_content_type(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  std::string_view media = trim(content_type->substr(0, content_type->find(';')));
  constexpr std::string_view want = "application/json";
  if (media.size() != want.size()) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(media[i])) != want[i]) return false;
  return true;
}

std::string Access::set_cookie() const {
  return cookie_name_ + "=" + secrets_.session + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string Access::content_security_policy() const {
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
         "media-src 'self' blob:; font-src 'self' data:; connect-src 'self' ws://127.0.0.1:" +
         std::to_string(port_) +
         "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'";
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    if (key != name) continue;
    return percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace tovra::shell
