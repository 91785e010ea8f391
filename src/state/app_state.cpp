#include "state/app_state.hpp"

namespace tovra::state {

void AppState::notify_project_changed(const std::string& project_id, int64_t revision) const {
  if (!sink) return;
  nlohmann::json payload = nlohmann::json::object();
  payload["projectId"] = project_id;
  payload["revision"] = revision;
  sink->emit("project://changed", payload);
}

}  // namespace tovra::state
