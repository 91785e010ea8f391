#include "mcp/recut/recut.hpp"

#include <nlohmann/json.hpp>

#include "env.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp::recut {
namespace {

bool failed(const json::Value& reply) {
  auto it = reply.find("isError");
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

json::Value* first_text_item(json::Value& reply) {
  auto content = reply.find("content");
  if (content == reply.end() || !content->is_array() || content->empty()) return nullptr;
  auto& item = (*content)[0];
  if (!item.is_object()) return nullptr;
  auto text = item.find("text");
  if (text == item.end() || !text->is_string()) return nullptr;
  return &item;
}

}  // namespace

bool enabled_from(const std::optional<std::string>& value) {
  return value && text::trim(*value) == "1";
}

bool enabled() {
  static const bool on = enabled_from(env::get("TOVRA_RECUT_V2"));
  return on;
}

void note(std::string_view tool, json::Value& reply, std::string_view key, const std::vector<std::string>& notes,
          const Render& render) {
  if (notes.empty() || !reply.is_object()) return;
  auto text_for = [&](const json::Value& v) { return render ? render(tool, v) : json::compact(v); };
  const std::string k(key);
  auto structured = reply.find("structuredContent");
  if (structured != reply.end() && structured->is_object()) {
    (*structured)[k] = notes;
    if (auto* item = first_text_item(reply)) (*item)["text"] = text_for(*structured);
    return;
  }
  if (!failed(reply)) {
    if (auto* item = first_text_item(reply)) {
      auto parsed = json::parse((*item)["text"].get<std::string>());
      if (parsed && parsed->is_object()) {
        (*parsed)[k] = notes;
        (*item)["text"] = text_for(*parsed);
        return;
      }
    }
  }
  std::string joined;
  for (size_t i = 0; i < notes.size(); ++i) joined += (i ? "; " : "") + notes[i];
  auto& content = reply["content"];
  if (!content.is_array()) content = json::Value::array();
  content.push_back({{"text", k + ": " + joined}, {"type", "text"}});
}

}  // namespace tovra::mcp::recut

namespace tovra::mcp::recut {

void advertise(json::Value&) {}

}  // namespace tovra::mcp::recut
