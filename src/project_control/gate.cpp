#include "project_control/gate.hpp"

#include <map>

namespace tovra::project_control {
namespace {

struct Gates {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<Gate>, std::less<>> by_project;
};

Gates& gates() {
  static Gates* g = new Gates();
  return *g;
}

}  // namespace

std::shared_ptr<Gate> gate(const std::string& project_id) {
  auto& g = gates();
  std::lock_guard lock(g.mu);
  auto& slot = g.by_project[project_id];
  if (!slot) slot = std::make_shared<Gate>();
  return slot;
}

}  // namespace tovra::project_control
