#include "ai_provider/scope.hpp"

namespace tovra::ai_provider {

namespace detail {
std::optional<std::string>& project_slot() {
  thread_local std::optional<std::string> project;
  return project;
}
}  // namespace detail

std::optional<std::string> project() { return detail::project_slot(); }

std::optional<std::string> run_ref() {
  const auto& p = detail::project_slot();
  if (!p) return std::nullopt;
  return "project:" + *p;
}

}  // namespace tovra::ai_provider
