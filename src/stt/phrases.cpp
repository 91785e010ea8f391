#include "stt/phrases.hpp"

namespace tovra::stt {

bool phrases_current(std::string_view engine) {
  if (!engine.starts_with("openrouter/") || !engine.ends_with("tovra-vad-windows1")) return true;
  return engine.find("+align4+") != std::string_view::npos;
}

}  // namespace tovra::stt

namespace tovra::stt {

std::string engine_rederived(std::string_view engine) {
  constexpr std::string_view kEnding = "+tovra-vad-windows1";
  if (!engine.ends_with(kEnding) || phrases_current(engine)) return std::string(engine);
  const std::string_view body = engine.substr(0, engine.size() - kEnding.size());
  std::string out;
  bool first = true;
  size_t pos = 0;
  while (true) {
    const size_t plus = body.find('+', pos);
    const std::string_view part = body.substr(pos, plus == std::string_view::npos ? std::string_view::npos : plus - pos);
    const bool align_n = part.size() > 5 && part.starts_with("align") &&
                         part.substr(5).find_first_not_of("0123456789") == std::string_view::npos;
    if (!align_n) {
      if (!first) out += '+';
      out += part;
      first = false;
    }
    if (plus == std::string_view::npos) break;
    pos = plus + 1;
  }
  return out + "+align4" + std::string(kEnding);
}

}  // namespace tovra::stt
