#include "mcp/recipe_cards/recipe_cards.hpp"

#include <nlohmann/json.hpp>

#include "json/source.hpp"

namespace tovra::mcp::recipe_cards {

void deliver_early(const McpState&, const std::string&, const json::Value&, json::Value&, const Session&) {}

std::optional<json::Value> reply_data(const json::Value& reply) {
  if (!reply.is_object()) return std::nullopt;
  if (auto sc = reply.find("structuredContent"); sc != reply.end() && sc->is_object()) return *sc;
  auto content = reply.find("content");
  if (content == reply.end() || !content->is_array() || content->empty()) return std::nullopt;
  const auto& item = (*content)[0];
  if (!item.is_object()) return std::nullopt;
  auto text = item.find("text");
  if (text == item.end() || !text->is_string()) return std::nullopt;
  auto parsed = json::parse(text->get_ref<const std::string&>());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace tovra::mcp::recipe_cards
