#include "ipc/app_commands.hpp"

#include <atomic>
#include <memory>

#include "ipc/args.hpp"
#include "log.hpp"

namespace tovra::ipc {
namespace {

constexpr std::string_view kTarget = "tovra::ipc";

Result<JsonText> not_available(std::string_view name, std::atomic<bool>& logged) {
  if (!logged.exchange(true)) log::warn(kTarget, "command " + std::string(name) + " is not available yet");
  return fail(AppError::other("NOT_AVAILABLE: the command " + tovra::quoted(name) + " is not available yet"));
}

// Wraps a handler without arguments: extra keys are ignored, as for every command.
Handler no_args(std::string name, std::function<Result<JsonText>()> fn) {
  auto logged = std::make_shared<std::atomic<bool>>(false);
  return [name = std::move(name), fn = std::move(fn), logged](const nlohmann::json&) -> Result<JsonText> {
    if (!fn) return not_available(name, *logged);
    return fn();
  };
}

Handler one_string(std::string name, std::string key, std::function<Result<JsonText>(const std::string&)> fn) {
  auto logged = std::make_shared<std::atomic<bool>>(false);
  return [name = std::move(name), key = std::move(key), fn = std::move(fn),
          logged](const nlohmann::json& json) -> Result<JsonText> {
    Args args(name, json);
    std::string value = TRY(args.string(key));
    if (!fn) return not_available(name, *logged);
    return fn(value);
  };
}

}  // namespace

void register_app_commands(CommandTable& table, AppCommandHandlers h) {
  table.add("app_update_state", Lane::Sync, no_args("app_update_state", std::move(h.app_update_state)));
  table.add("retry_app_update", Lane::Async, no_args("retry_app_update", std::move(h.retry_app_update)));
  table.add("tools_status", Lane::Sync, no_args("tools_status", std::move(h.tools_status)));
  table.add("open_source_notice", Lane::Sync, no_args("open_source_notice", std::move(h.open_source_notice)));
  table.add("ai_job", Lane::Sync, one_string("ai_job", "jobId", std::move(h.ai_job)));
  table.add("ai_jobs", Lane::Sync, one_string("ai_jobs", "projectId", std::move(h.ai_jobs)));
}

}  // namespace tovra::ipc
