#include "mcp/picture_layer/picture_layer.hpp"

#include "env.hpp"
#include "text/utf8.hpp"

namespace tovra::picture_layer {

bool on_from(const std::optional<std::string>& value) {
  if (!value) return false;
  const auto v = text::trim(*value);
  return v == "1" || v == "yes" || v == "true";
}

bool current() { return on_from(env::get("TOVRA_PICTURE_LAYER")); }

}  // namespace tovra::picture_layer
