#include "stt/phrases.hpp"

namespace tovra::stt {

bool phrases_current(std::string_view engine) {
  if (!engine.starts_with("openrouter/") || !engine.ends_with("tovra-vad-windows1")) return true;
  return engine.find("+align4+") != std::string_view::npos;
}

}  // namespace tovra::stt
