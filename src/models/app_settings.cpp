#include "models/app_settings.hpp"

#include "models/json_fields.hpp"

namespace tovra::models {

nlohmann::ordered_json AppSettings::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["render_concurrency"] = render_concurrency;
  j["motion_concurrency"] = motion_concurrency;
  j["tts_key_present"] = tts_key_present;
  j["tts_provider"] = tts_provider;
  j["tts_provider_label"] = tts_provider_label;
  j["tts_key_url"] = tts_key_url;
  j["mcp_port"] = mcp_port;
  j["model_claude"] = optional_value(model_claude);
  j["model_codex"] = optional_value(model_codex);
  j["model_tovra"] = optional_value(model_tovra);
  j["connected_agent"] = optional_value(connected_agent);
  j["motion_model"] = optional_value(motion_model);
  return j;
}

}  // namespace tovra::models
