// The base address of the maker's cloud service, and where the account token
// may be sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra::account {

// The maker's address when nothing overrides it: a build setting
// (TOVRA_SERVICE_URL_DEFAULT, https://api.tovra.app unless the packager gives
// another). An empty address reaches no service: every client then reports its
// service unavailable.
std::string default_service_url();

// The override unchanged (not trimmed) when present and not blank, else the default.
std::string server_url_for(const std::optional<std::string>& override_url);
// TOVRA_SERVICE_URL as the override; read on every call.
std::string server_url();

// The account token goes only to an https address, or to plain http on a
// loopback host (a local test or development service). Anything else,
// including an address that does not parse, is refused.
bool token_may_go_to(std::string_view url);
// The same check for a caller about to send the token: a refused address is
// logged once per process (the address only, never the token).
bool allow_token_to(std::string_view url);

}  // namespace tovra::account
