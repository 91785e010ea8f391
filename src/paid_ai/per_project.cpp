#include "paid_ai/per_project.hpp"

#include "ai_provider/project_for_path.hpp"
#include "ai_provider/scope.hpp"
#include "paid_ai/consent.hpp"
#include "ai_provider/payers.hpp"

namespace tovra::ai_provider {
namespace {

namespace fs = std::filesystem;

// The argument, else this thread's scope, else the owner of the path.
std::optional<std::string> project_of(const Installed* inst, const std::optional<std::string>& project,
                                      const std::optional<fs::path>& path) {
  if (project) return project;
  if (auto scoped = ai_provider::project()) return scoped;
  if (path) return project_for_path(inst, *path);
  return std::nullopt;
}

// The chosen payer applied: that payer only, or the selected source.
std::optional<Endpoint> endpoint_for(const Installed* inst, const std::optional<std::string>& chosen) {
  return choose_payer(inst, chosen);
}

}  // namespace

std::optional<std::string> chosen_for_project(const Installed* inst, const std::optional<std::string>& project,
                                              const std::optional<fs::path>& path) {
  auto p = project_of(inst, project, path);
  if (!p || !inst || !inst->control) return std::nullopt;
  return inst->control->read([&](db::Connection& c) -> std::optional<std::string> {
    auto source = read_ai_source_result(c);
    if (!source) return std::nullopt;
    return paid_ai::chosen_for(c, *source, *p);
  });
}

std::expected<Endpoint, decisions::DecisionFail> auto_decisions_at(const Installed* inst,
                                                                   const std::optional<std::string>& project,
                                                                   const std::optional<fs::path>& path) {
  auto endpoint = endpoint_for(inst, chosen_for_project(inst, project, path));
  if (!endpoint) return std::unexpected(decisions::DecisionFail::no_payer());
  if (auto d = paid_ai::auto_decide(inst, project, path, *endpoint); !d)
    return std::unexpected(decisions::DecisionFail::paid_ai_off(d.error()));
  return *endpoint;
}

std::optional<Endpoint> auto_stt(const Installed* inst, const fs::path& path) {
  auto endpoint = endpoint_for(inst, chosen_for_project(inst, std::nullopt, path));
  if (!endpoint) return std::nullopt;
  if (!paid_ai::auto_decide(inst, std::nullopt, path, *endpoint)) return std::nullopt;
  return endpoint;
}

}  // namespace tovra::ai_provider

namespace tovra::paid_ai {

Decision auto_decide(const ai_provider::Installed* inst, const std::optional<std::string>& project,
                     const std::optional<std::filesystem::path>& path, const ai_provider::Endpoint& endpoint) {
  // Found before the lock is taken: the registry scan takes it itself.
  auto p = ai_provider::project_of(inst, project, path);
  auto d = ai_provider::with_control(
      inst, p, [&](db::Connection& c, const std::optional<std::string>& source, const std::optional<std::string>& pr) {
        return decide(c, source, pr, endpoint.payer());
      });
  if (!d) return std::unexpected(Off::NoAnswer);
  return *d;
}

bool open_now(const ai_provider::Installed* inst, const std::optional<std::string>& project,
              const std::optional<std::filesystem::path>& path) {
  return ai_provider::auto_decisions_at(inst, project, path).has_value();
}

}  // namespace tovra::paid_ai
