#include "models/app_settings.hpp"

#include <nlohmann/json.hpp>

#include "models/json_fields.hpp"

namespace tovra::models {

nlohmann::ordered_json to_json(const AppSettings& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["render_concurrency"] = r.render_concurrency;
  j["motion_concurrency"] = r.motion_concurrency;
  j["tts_key_present"] = r.tts_key_present;
  j["tts_provider"] = r.tts_provider;
  j["tts_provider_label"] = r.tts_provider_label;
  j["tts_key_url"] = r.tts_key_url;
  j["mcp_port"] = r.mcp_port;
  j["model_claude"] = optional_value(r.model_claude);
  j["model_codex"] = optional_value(r.model_codex);
  j["model_tovra"] = optional_value(r.model_tovra);
  j["connected_agent"] = optional_value(r.connected_agent);
  j["motion_model"] = optional_value(r.motion_model);
  return j;
}

}  // namespace tovra::models
