#include "mcp/auth.hpp"

#include <thread>

#include "hash/sha256.hpp"
#include "text/utf8.hpp"

#include <openssl/crypto.h>

#include <array>
#include <charconv>

namespace tovra::mcp::auth {
namespace {

// "host[:port]" with host one of the loopback names.
bool loopback_authority(std::string_view authority, uint16_t port, uint16_t default_port) {
  std::string_view host = authority;
  std::optional<std::string_view> port_text;
  if (authority.starts_with("[")) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port_text = rest.substr(1);
    }
  } else if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
  }
  if (!(host == "127.0.0.1" || text::ascii_iequals(host, "localhost") || host == "[::1]")) return false;
  if (!port_text) return port == default_port;
  if (port_text->empty() || port_text->size() > 5) return false;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port_text->data(), port_text->data() + port_text->size(), value);
  if (ec != std::errc() || end != port_text->data() + port_text->size()) return false;
  return value == port;
}


}  // namespace

bool is_loopback_host(std::string_view host, uint16_t port) {
  if (host.empty()) return false;
  return loopback_authority(host, port, 80);
}

bool is_loopback_origin(std::string_view origin, uint16_t port) {
  constexpr std::string_view scheme = "http://";
  if (origin.size() <= scheme.size() || !text::ascii_iequals(origin.substr(0, scheme.size()), scheme)) return false;
  std::string_view authority = origin.substr(scheme.size());
  if (authority.find('/') != std::string_view::npos || authority.find('@') != std::string_view::npos) return false;
  return loopback_authority(authority, port, 80);
}

bool secrets_equal(std::string_view given, std::string_view expected) {
  if (expected.empty()) return false;
  // Hashing first makes the comparison independent of both lengths.
  auto digest_of = [](std::string_view text) {
    hash::Sha256 h;
    h.update(text);
    return h.digest();
  };
  auto a = digest_of(given);
  auto b = digest_of(expected);
  bool same = CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
  return same && given.size() == expected.size();
}

std::optional<std::string_view> bearer_token(std::string_view authorization) {
  constexpr std::string_view scheme = "bearer ";
  if (authorization.size() < scheme.size() || !text::ascii_iequals(authorization.substr(0, scheme.size()), scheme))
    return std::nullopt;
  std::string_view token = authorization.substr(scheme.size());
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
  return token;
}

}  // namespace tovra::mcp::auth

namespace tovra::mcp {
namespace {

bool readable(std::string_view value) {
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
  return true;
}

// Equal lengths and every byte compared, whatever the earlier bytes gave.
bool same_token(std::string_view given, std::string_view expected) {
  if (given.empty() || given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < given.size(); ++i)
    diff |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(expected[i]);
  return diff == 0;
}

// The token check proper, with the control connection held (or none when the
// state has no database: the token of the state is then the expected one).
Auth check_token(const McpState& state, std::string_view presented, db::Connection* control) {
  std::optional<std::string> stored;
  if (control != nullptr) {
    auto row = control->query_row("SELECT mcp_token FROM app_settings WHERE singleton_id=1",
                                  [](db::Statement& s) { return s.opt_text(0); });
    if (!row) return {Auth::Kind::Busy, std::nullopt};
    stored = std::move(*row);
  }
  const std::string& expected = stored ? *stored : state.token;
  if (presented.starts_with("kas_")) {
    auto session = agent_chat::session::SessionRegistry::global().lookup(presented);
    if (session && session->mcp_token_fingerprint == agent_chat::session::token_fingerprint(expected))
      return {Auth::Kind::Session, std::move(session)};
    return {Auth::Kind::Denied, std::nullopt};
  }
  if (same_token(presented, expected)) return {Auth::Kind::Token, std::nullopt};
  return {Auth::Kind::Denied, std::nullopt};
}

}  // namespace

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [key, value] : list_) {
    if (!text::ascii_iequals(key, name)) continue;
    if (!readable(value)) return std::nullopt;
    return std::string_view(value);
  }
  return std::nullopt;
}

bool is_loopback_host(std::string_view value) {
  std::string_view v = text::trim(value);
  while (v.starts_with("http://")) v.remove_prefix(7);
  while (v.starts_with("https://")) v.remove_prefix(8);
  v = v.substr(0, v.find('/'));
  if (v.starts_with("[")) {
    v.remove_prefix(1);
    v = v.substr(0, v.find(']'));
  } else {
    v = v.substr(0, v.find(':'));
  }
  return v == "localhost" || v == "127.0.0.1" || v == "::1";
}

Auth authorized(const McpState& state, const Headers& headers, std::optional<std::chrono::milliseconds> wait) {
  const Auth denied{Auth::Kind::Denied, std::nullopt};
  auto host = headers.get("host");
  if (!host || !is_loopback_host(*host)) return denied;
  if (auto origin = headers.get("origin"); origin && *origin != "null" && !is_loopback_host(*origin)) return denied;
  auto authorization = headers.get("authorization");
  if (!authorization || authorization->size() < 7 || !authorization->starts_with("Bearer ")) return denied;
  const std::string_view presented = authorization->substr(7);

  if (!state.control) return check_token(state, presented, nullptr);
  auto check = [&](db::Connection& c) { return check_token(state, presented, &c); };
  if (!wait) return state.control->read(check);
  auto answer = state.control->read_until(std::chrono::steady_clock::now() + *wait, std::chrono::milliseconds(10),
                                          check);
  if (!answer) return {Auth::Kind::Busy, std::nullopt};
  return std::move(*answer);
}

}  // namespace tovra::mcp
