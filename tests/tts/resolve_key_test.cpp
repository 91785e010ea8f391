#include "tts/resolve_key.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "support/scoped_env.hpp"

namespace tovra::tts {
namespace {

using test::ScopedEnv;

SlotRead slots(std::map<std::string, std::string, std::less<>> m) {
  return [m = std::move(m)](std::string_view name) -> std::optional<std::string> {
    auto it = m.find(name);
    if (it == m.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ResolveKey, SlotThenEnvironmentByProvider) {
  struct Case {
    const char* provider;
    std::map<std::string, std::string, std::less<>> slots;
    const char* openrouter_env;
    const char* gemini_env;
    const char* google_env;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"openrouter", {{"openrouter-api-key", " sk-or-slot\n"}}, "sk-or-env", nullptr, nullptr, "sk-or-slot"},
      {"openrouter", {{"openrouter-api-key", "   "}}, " sk-or-env ", nullptr, nullptr, "sk-or-env"},
      {"openrouter", {{"google-api-key", "g"}}, nullptr, "gem", "goo", std::nullopt},
      {"google", {{"google-api-key", "g-slot"}}, nullptr, "gem", "goo", "g-slot"},
      {"google", {}, nullptr, " gem ", "goo", "gem"},
      {"google", {}, nullptr, "  ", "goo", "goo"},
      {"google", {{"openrouter-api-key", "sk"}}, "sk-env", nullptr, nullptr, std::nullopt},
      {"elevenlabs", {{"openrouter-api-key", "sk"}, {"google-api-key", "g"}}, "x", "y", "z", std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv a("OPENROUTER_API_KEY", c.openrouter_env);
    ScopedEnv b("GEMINI_API_KEY", c.gemini_env);
    ScopedEnv d("GOOGLE_API_KEY", c.google_env);
    EXPECT_EQ(resolve_key({c.provider}, slots(c.slots)), c.want) << c.provider;
  }
}

}  // namespace
}  // namespace tovra::tts
