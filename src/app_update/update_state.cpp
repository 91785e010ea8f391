#include "app_update/update_state.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "json/write.hpp"
#include "models/json_fields.hpp"

namespace tovra::app_update {

std::string_view phase_name(Phase phase) {
  switch (phase) {
    case Phase::Idle: return "idle";
    case Phase::Checking: return "checking";
    case Phase::Downloading: return "downloading";
    case Phase::Installing: return "installing";
    case Phase::Restarting: return "restarting";
    case Phase::Error: return "error";
  }
  return "idle";
}

nlohmann::ordered_json UpdateState::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["phase"] = std::string(phase_name(phase));
  j["currentVersion"] = current_version;
  j["latestVersion"] = models::optional_value(latest_version);
  j["downloaded"] = downloaded;
  j["total"] = models::optional_value(total);
  j["error"] = models::optional_value(error);
  j["hint"] = models::optional_value(hint);
  return j;
}

std::string UpdateState::to_compact() const {
  json::Writer w;
  auto text_or_null = [&](const std::optional<std::string>& v) { v ? w.string(*v) : w.null(); };
  w.begin_object();
  w.key("phase");
  w.string(phase_name(phase));
  w.key("currentVersion");
  w.string(current_version);
  w.key("latestVersion");
  text_or_null(latest_version);
  w.key("downloaded");
  w.unsigned_integer(downloaded);
  w.key("total");
  total ? w.unsigned_integer(*total) : w.null();
  w.key("error");
  text_or_null(error);
  w.key("hint");
  text_or_null(hint);
  w.end_object();
  return w.take();
}

UpdateState initial_state(std::string current_version) {
  UpdateState s;
  s.current_version = std::move(current_version);
  return s;
}

}  // namespace tovra::app_update
