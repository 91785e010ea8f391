#include "mcp/auth.hpp"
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
