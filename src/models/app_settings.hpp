// The machine-wide settings as the interface sees them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovra::models {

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
