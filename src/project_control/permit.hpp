// The permit by which an AI owner proves it holds a project, and the per-thread
// slot that carries it so deep code can check without being handed it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovra::project_control {

struct Permit {
  std::string project_id;
  std::string owner_id;
  int64_t generation = 0;
  bool operator==(const Permit&) const = default;
};

// Restores the thread's previous permit when it ends; scopes nest.
class Actor {
 public:
  ~Actor();
  Actor(Actor&& o) noexcept;
  Actor(const Actor&) = delete;
  Actor& operator=(const Actor&) = delete;
  Actor& operator=(Actor&&) = delete;

 private:
  friend Actor enter(std::optional<Permit> permit);
  explicit Actor(std::optional<Permit> previous) : previous_(std::move(previous)), active_(true) {}
  std::optional<Permit> previous_;
  bool active_;
};

// A copy of the calling thread's permit; none means the thread acts for the user.
std::optional<Permit> actor();
// Puts the permit into the calling thread's slot until the returned scope ends.
[[nodiscard]] Actor enter(std::optional<Permit> permit);

}  // namespace tovra::project_control
