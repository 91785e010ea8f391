#include "state/app_state.hpp"

namespace tovra::state {

void AppState::notify_project_changed(const std::string& project_id, int64_t revision) const {
  if (!sink) return;
  sink->emit(events::kProjectChanged, events::project_changed(project_id, revision));
}

}  // namespace tovra::state
