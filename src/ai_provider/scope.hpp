// The project that this thread's paid calls serve. Per thread, so parallel
// paid calls serve different projects without locks; a thread that hands paid
// work to workers sets the scope again inside each of them.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tovra::ai_provider {

// A copy of this thread's project scope.
std::optional<std::string> project();
// "project:" and the scope's project, the run reference of this thread's paid calls.
std::optional<std::string> run_ref();

namespace detail {
std::optional<std::string>& project_slot();
}

// Puts the thread's previous scope back when it ends, also while unwinding.
class ProjectScope {
 public:
  explicit ProjectScope(std::optional<std::string> project)
      : previous_(std::exchange(detail::project_slot(), std::move(project))) {}
  ~ProjectScope() { detail::project_slot() = std::move(previous_); }
  ProjectScope(const ProjectScope&) = delete;
  ProjectScope& operator=(const ProjectScope&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Runs `f` with this thread's scope set to `project` (none empties it).
template <class F>
decltype(auto) with_project(std::optional<std::string> project, F&& f) {
  ProjectScope reset(std::move(project));
  return std::forward<F>(f)();
}

}  // namespace tovra::ai_provider
