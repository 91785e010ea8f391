#include "app_update/update_state.hpp"

#include <utility>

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

namespace {
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}
}  // namespace

nlohmann::ordered_json UpdateState::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["phase"] = std::string(phase_name(phase));
  j["currentVersion"] = current_version;
  j["latestVersion"] = or_null(latest_version);
  j["downloaded"] = downloaded;
  j["total"] = or_null(total);
  j["error"] = or_null(error);
  j["hint"] = or_null(hint);
  return j;
}

UpdateState initial_state(std::string current_version) {
  UpdateState s;
  s.current_version = std::move(current_version);
  return s;
}

}  // namespace tovra::app_update
