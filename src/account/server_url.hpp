// The base address of the maker's cloud service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra::account {

// The built-in addresses; a deployment changes them with TOVRA_SERVICE_URL.
inline constexpr std::string_view kDefaultServiceUrl = "https://api.tovra.app";
inline constexpr std::string_view kDevelopmentServiceUrl = "http://127.0.0.1:8787";

std::string server_url_for(bool development, std::string_view bundle_id, const std::optional<std::string>& override_url);
// TOVRA_SERVICE_URL when set and not blank, else the built-in default; read on every call.
std::string server_url();

}  // namespace tovra::account
