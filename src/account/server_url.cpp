#include "account/server_url.hpp"

#include "env.hpp"
#include "error.hpp"
#include "http/client.hpp"
#include "log.hpp"
#include "text/utf8.hpp"

#ifndef TOVRA_SERVICE_URL_DEFAULT
#define TOVRA_SERVICE_URL_DEFAULT ""
#endif

namespace tovra::account {

std::string default_service_url() { return TOVRA_SERVICE_URL_DEFAULT; }

std::string server_url_for(const std::optional<std::string>& override_url) {
  if (override_url && !text::is_blank(*override_url)) return *override_url;
  return default_service_url();
}

std::string server_url() { return server_url_for(env::get("TOVRA_SERVICE_URL")); }

bool token_may_go_to(std::string_view url) {
  auto parts = http::parse_url(std::string(url));
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" && http::is_loopback_host(parts->host);
}

bool allow_token_to(std::string_view url) {
  if (token_may_go_to(url)) return true;
  log::warn_once("tovra::account",
                 "refusing to send the account token to " + tovra::quoted(url) + ": only https or a loopback http address");
  return false;
}

}  // namespace tovra::account
