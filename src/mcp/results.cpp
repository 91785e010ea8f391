#include "mcp/results.hpp"

#include <optional>
#include <vector>

#include "mcp/reply_order.hpp"

namespace tovra::mcp {

json::Value success_result(std::string_view tool, json::Value value) {
  std::vector<json::Value> removed;
  if (value.is_object()) {
    for (const char* key : {"_reply_image_jpeg", "_reply_image2_jpeg"}) {
      auto found = value.find(key);
      if (found == value.end()) continue;
      removed.push_back(std::move(*found));
      value.erase(found);
    }
  }
  json::Value content = json::Value::array();
  content.push_back(json::Value{{"type", "text"}, {"text", reply_order::text_for(tool, value)}});
  for (auto& picture : removed) {
    if (!picture.is_string()) continue;
    content.push_back(json::Value{{"type", "image"}, {"mimeType", "image/jpeg"}, {"data", std::move(picture)}});
  }
  json::Value result = json::Value::object();
  result["content"] = std::move(content);
  result["isError"] = false;
  if (value.is_object() && tool != "get_project_state" && tool != "get_job")
    result["structuredContent"] = std::move(value);
  return result;
}

json::Value error_result(std::string_view text) {
  json::Value result = json::Value::object();
  result["content"] = json::Value::array({json::Value{{"type", "text"}, {"text", std::string(text)}}});
  result["isError"] = true;
  return result;
}

json::Value jsonrpc_error(json::Value id, int64_t code, std::string_view message) {
  json::Value reply = json::Value::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = std::move(id);
  reply["error"] = json::Value{{"code", code}, {"message", std::string(message)}};
  return reply;
}

}  // namespace tovra::mcp
