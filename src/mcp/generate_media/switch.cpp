#include "mcp/generate_media/switch.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "env.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp::generate_media {

bool enabled_from(const std::optional<std::string>& value, const json::Value* document) {
  if (value) {
    std::string v(text::trim(*value));
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
    if (v == "1" || v == "on" || v == "yes" || v == "true") return true;
    if (v == "0" || v == "no" || v == "off" || v == "false") return false;
  }
  if (document && document->is_object()) {
    auto it = document->find("enabled");
    if (it != document->end() && it->is_boolean()) return it->get<bool>();
  }
  return false;
}

bool enabled() {
  static const bool on = enabled_from(env::get("TOVRA_MEDIA_GENERATION"), nullptr);
  return on;
}

}  // namespace tovra::mcp::generate_media
