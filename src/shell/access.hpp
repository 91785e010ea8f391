// The shell endpoint's access rules, kept apart from the transport so each
// rule can be checked on its own. Only the page served by this launch may call
// commands or listen to events: its Host and Origin are this app's loopback
// address, and it holds the session cookie it got for the per-launch token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::shell {

// Secrets of one launch: the token handed to the page once (in the address the
// window opens) and the session value of the cookie it is exchanged for.
struct LaunchSecrets {
  std::string token;
  std::string session;
  static LaunchSecrets generate();
};

class Access {
 public:
  Access(uint16_t port, LaunchSecrets secrets);

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>"
  const std::string& origin() const { return origin_; }
  const std::string& token() const { return secrets_.token; }
  // The cookie's name carries the port: cookies are shared by every port of a host.
  const std::string& cookie_name() const { return cookie_name_; }

  // Host must be exactly "127.0.0.1:<port>": the page is only ever opened there,
  // and a foreign name is how a rebinding page would arrive.
  bool host_ok(std::string_view host) const;
  // An Origin, when sent, must be this app's own. `required` for calls and the
  // event stream, where browsers always send one.
  bool origin_ok(std::optional<std::string_view> origin, bool required) const;
  bool token_ok(std::string_view token) const;
  // Looks for the session cookie in a Cookie header.
  bool cookie_ok(std::optional<std::string_view> cookie_header) const;
  // "application/json", parameters such as charset allowed.
  static bool json_content_type(std::optional<std::string_view> content_type);

  // Set-Cookie value: HttpOnly, SameSite=Strict, whole site, this launch only.
  std::string set_cookie() const;
  std::string content_security_policy() const;

 private:
  uint16_t port_;
  LaunchSecrets secrets_;
  std::string origin_;
  std::string host_;
  std::string cookie_name_;
};

// The value of `name` in a query string ("a=1&token=x"), percent-decoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

}  // namespace tovra::shell
