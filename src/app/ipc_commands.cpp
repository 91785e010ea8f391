#include "app/ipc_commands.hpp"

#include "app/setup.hpp"
#include "app_update/updater.hpp"
#include "binaries/binaries.hpp"
#include "db/ai_jobs.hpp"
#include "db/registry.hpp"
#include "db/render_queue.hpp"
#include "drop_import/command.hpp"
#include "ipc/app_commands.hpp"
#include "ipc/args.hpp"
#include "licensing/notice.hpp"
#include "profile/folders.hpp"
#include "project_control/prepare.hpp"
#include "queue/cancel.hpp"
#include "recovery/commands.hpp"

namespace tovra::app {
namespace {

using ipc::JsonText;

// The dropped paths: a list of texts.
Result<std::vector<std::string>> string_list(const nlohmann::json& raw, const char* key) {
  auto it = raw.find(key);
  if (it == raw.end() || !it->is_array())
    return fail(AppError::invalid(std::string("copy_dropped_files: `") + key + "` must be a list of texts"));
  std::vector<std::string> out;
  for (const auto& item : *it) {
    if (!item.is_string())
      return fail(AppError::invalid(std::string("copy_dropped_files: `") + key + "` must be a list of texts"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

recovery::ActionHost action_host(const std::shared_ptr<state::AppState>& state) {
  recovery::ActionHost host{*state->control_db, [state] { state->agent_wake->notify(); },
                            [state] { state->queue_wake->notify(); },
                            [state](const std::string& job_id) -> Result<void> {
                              return queue::cancel_queue_job(
                                  {*state->control_db, state->sink.get(), [state] { state->queue_wake->notify(); }},
                                  job_id);
                            },
                            {}};
  // Stored AI job inputs become jobs again only through the AI job engine.
  host.specs.read = [](const nlohmann::json&) -> std::expected<nlohmann::json, std::string> {
    return std::unexpected(std::string("AI jobs are not available in this version yet"));
  };
  host.specs.build = [](const std::string&, const nlohmann::json&) { return std::string(); };
  return host;
}

}  // namespace

void register_ipc_commands(ipc::CommandTable& table, const std::shared_ptr<state::AppState>& state,
                           const Services& services, queue::SharedSink ui_sink) {
  auto updater = services.updater;
  ipc::AppCommandHandlers handlers;
  handlers.app_update_state = [updater]() -> Result<JsonText> {
    return JsonText::of(app_update::current_state(*updater));
  };
  handlers.retry_app_update = [updater]() -> Result<JsonText> { return JsonText::of(app_update::retry(*updater)); };
  handlers.tools_status = []() -> Result<JsonText> { return JsonText::of(binaries::status().to_json()); };
  handlers.open_source_notice = []() -> Result<JsonText> {
    auto ffmpeg = binaries::require(binaries::Tool::Ffmpeg);
    return JsonText::of(
        licensing::gather(profile::resource_dir(), ffmpeg ? std::optional(*ffmpeg) : std::nullopt).to_json());
  };
  handlers.ai_job = [state](const std::string& job_id) -> Result<JsonText> {
    auto job = TRY(state->control_db->read([&](db::Connection& c) { return db::ai::get(c, job_id); }));
    return JsonText::of(job.to_json());
  };
  handlers.ai_jobs = [state](const std::string& project_id) -> Result<JsonText> {
    auto jobs =
        TRY(state->control_db->read([&](db::Connection& c) { return db::ai::list_for_project(c, project_id); }));
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& job : jobs) out.push_back(job.to_json());
    return JsonText::of(out);
  };
  ipc::register_app_commands(table, std::move(handlers));

  table.add("recovery_tasks", ipc::Lane::Sync, [state](const nlohmann::json&) -> Result<JsonText> {
    return JsonText::of(TRY(recovery::recovery_tasks(*state->control_db)));
  });
  table.add("recovery_action", ipc::Lane::Async, [state](const nlohmann::json& raw) -> Result<JsonText> {
    ipc::Args args("recovery_action", raw);
    auto operation_id = TRY(args.string("operationId"));
    auto action = TRY(args.string("action"));
    return JsonText::of(TRY(recovery::recovery_action_command(action_host(state), operation_id, action)));
  });
  table.add("copy_dropped_files", ipc::Lane::Async, [state, ui_sink](const nlohmann::json& raw) -> Result<JsonText> {
    ipc::Args args("copy_dropped_files", raw);
    drop_import::CopyDroppedArgs call;
    call.paths = TRY(string_list(raw, "paths"));
    call.project_id = TRY(args.optional_string("projectId"));
    call.date = TRY(args.string("date"));
    auto lookup = [state](const std::string& project_id) -> Result<std::optional<std::string>> {
      auto entry =
          TRY(state->control_db->read([&](db::Connection& c) { return db::control::registry_get(c, project_id); }));
      if (!entry) return std::optional<std::string>();
      return std::optional<std::string>(entry->footage_folder);
    };
    return JsonText::of(TRY(drop_import::copy_dropped_files(call, lookup, *ui_sink)));
  });
  table.add("project_control_ready", ipc::Lane::Sync, [](const nlohmann::json& raw) -> Result<JsonText> {
    ipc::Args args("project_control_ready", raw);
    auto request_id = TRY(args.string("requestId"));
    auto error = TRY(args.optional_string("error"));
    project_control::project_control_ready(request_id, std::move(error));
    return JsonText::null();
  });
}

}  // namespace tovra::app
