// The machine-wide settings as the interface sees them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "json/enum_names.hpp"

namespace tovra::models {

// The agents a default model is kept for; "claude" and "codex" also pair as
// outside desktop agents.
enum class AgentName { Claude, Codex, Tovra };

}  // namespace tovra::models

template <>
struct tovra::json::EnumNames<tovra::models::AgentName> {
  static constexpr std::array<std::string_view, 3> names{"claude", "codex", "tovra"};
};

namespace tovra::models {

// The agent a text names exactly; none for any other text.
inline std::optional<AgentName> agent_named(std::string_view text) { return json::enum_named<AgentName>(text); }

struct AppSettings {
  int64_t render_concurrency = 1;
  int64_t motion_concurrency = 5;
  bool tts_key_present = false;
  std::string tts_provider;
  std::string tts_provider_label;
  std::string tts_key_url;
  int64_t mcp_port = 7432;
  std::optional<std::string> model_claude;
  std::optional<std::string> model_codex;
  std::optional<std::string> model_tovra;
  std::optional<std::string> connected_agent;
  std::optional<std::string> motion_model;
};

// Every field as a key, in declaration order; an absent value is null.
nlohmann::ordered_json to_json(const AppSettings& r);

}  // namespace tovra::models
