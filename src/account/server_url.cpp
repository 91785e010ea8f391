#include "account/server_url.hpp"

#include "env.hpp"
#include "text/utf8.hpp"

namespace tovra::account {

std::string server_url_for(bool development, std::string_view, const std::optional<std::string>& override_url) {
  if (development) return std::string(kDevelopmentServiceUrl);
  if (override_url && !text::is_blank(*override_url)) return *override_url;
  return std::string(kDefaultServiceUrl);
}

std::string server_url() { return server_url_for(false, "app.tovra.desktop", env::get("TOVRA_SERVICE_URL")); }

}  // namespace tovra::account
