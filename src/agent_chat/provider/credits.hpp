// The provider record of the built-in agent when it is paid with credits on
// the maker's service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/value.hpp"

namespace tovra::agent_chat::provider {

// {"mode":"credits","base_url":<base without trailing "/">+"/api/ai","auth":{"token":<token>}};
// without a token (absent or blank) the "CREDITS_SIGNED_OUT" failure.
Result<json::Value> credits(const std::optional<std::string>& token, std::string_view base_url);

}  // namespace tovra::agent_chat::provider
