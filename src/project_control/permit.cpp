#include "project_control/permit.hpp"

#include <utility>

namespace tovra::project_control {
namespace {

thread_local std::optional<Permit> slot;

}  // namespace

std::optional<Permit> actor() { return slot; }

Actor enter(std::optional<Permit> permit) {
  Actor scope(std::exchange(slot, std::move(permit)));
  return scope;
}

Actor::Actor(Actor&& o) noexcept : previous_(std::move(o.previous_)), active_(o.active_) { o.active_ = false; }

Actor::~Actor() {
  if (active_) slot = std::move(previous_);
}

}  // namespace tovra::project_control
