#include "agent_chat/provider/credits.hpp"

#include "text/utf8.hpp"

namespace tovra::agent_chat::provider {

Result<json::Value> credits(const std::optional<std::string>& token, std::string_view base_url) {
  if (!token || text::is_blank(*token)) return fail(AppError::invalid("CREDITS_SIGNED_OUT: credits request unavailable"));
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  json::Value record = json::Value::object();
  record["mode"] = "credits";
  record["base_url"] = std::string(base_url) + "/api/ai";
  record["auth"] = json::Value::object();
  record["auth"]["token"] = *token;
  return record;
}

}  // namespace tovra::agent_chat::provider
