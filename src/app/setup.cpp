#include "app/setup.hpp"

#include <thread>
#include <utility>

#include "account/server_url.hpp"
#include "ai_provider/install.hpp"
#include "analysis/preview.hpp"
#include "app/doors.hpp"
#include "app/workers.hpp"
#include "binaries/binaries.hpp"
#include "credits/credits.hpp"
#include "db/ai_jobs.hpp"
#include "db/control.hpp"
#include "db/damaged.hpp"
#include "db/render_queue.hpp"
#include "db/settings.hpp"
#include "app_context.hpp"
#include "env.hpp"
#include "log.hpp"
#include "mcp/activity.hpp"
#include "mcp/background.hpp"
#include "mcp/state.hpp"
#include "project_control/prepare.hpp"
#include "profile/folders.hpp"
#include "profile/profile.hpp"
#include "recovery/reconcile.hpp"
#include "render/ffmpeg/executor.hpp"
#include "speech/setup.hpp"
#include "state/shell_sink.hpp"
#include "stt/config.hpp"
#include "stt/invalidate.hpp"
#include "video_runtime/runtime.hpp"
#include "version.hpp"

namespace tovra::app {
namespace {

namespace fs = std::filesystem;

void info(const std::string& m) { log::info(kLogTarget, m); }

// Window fit on the first start only: a saved geometry is restored by the shell.
void fit_window_on_first_start(shell::Shell& shell) {
  std::error_code ec;
  if (fs::exists(shell.window_state_file(), ec)) return;
  shell.fit_main_window();
}

Result<fs::path> require_resource_dir() {
  auto dir = profile::resource_dir();
  if (!dir) return fail(AppError::other("resource folder unavailable"));
  return *dir;
}

// Reads the connected agent and starts its cut review of a freshly rendered clip.
state::CutReviewStarter cut_review_starter(db::SharedControl control) {
  return [control](const std::string&, const std::string&) -> Result<void> {
    auto settings = control->read([](db::Connection& c) { return db::control::get_settings(c); });
    if (!settings || !settings->connected_agent) return {};
    return fail(AppError::invalid("AI_JOBS_UNAVAILABLE · AI jobs are not available in this version yet"));
  };
}

}  // namespace

Result<void> setup(shell::Shell& shell, Services& services) {
  fit_window_on_first_start(shell);

  if (auto logs = profile::log_dir(); !logs || !log::set_file(*logs / "tovra.log"))
    return fail(AppError::other("cannot start the log file"));

  auto prepared = profile::prepare();
  if (!prepared) return fail(AppError::other(prepared.error()));
  const fs::path data_dir = *prepared;

  AppContext context =
      make_app_context(data_dir, TRY(require_resource_dir()), profile::cache_dir(), [](const char* name) {
        return env::get(name);
      });
  // The located helper programs are still kept process-wide: ffprobe/ffmpeg
  // call sites deep in media probing and proxies read them with no context at hand.
  binaries::init(context.data_dir);
  speech_setup::init(context.data_dir, context.resource_dir);
  stt::set_data_dir(context.data_dir);
  const fs::path& resources = context.resource_dir;

  TRY(db::refuse_damaged(data_dir / "control.sqlite3"));
  db::Connection control_conn = TRY(db::open_control(data_dir / "control.sqlite3"));
  // Agents' last use of the MCP endpoint is kept beside the control database.
  mcp::set_activity_dir(data_dir);

  if (!context.qa_tools) {
    for (const auto& agent : agent::registration::refresh_owned()) info("mcp registration refreshed for " + agent);
  } else if (context.capcut_qa_drafts_root) {
    info("capcut: QA drafts root " + context.capcut_qa_drafts_root->string());
  }

  int64_t interrupted = TRY(db::control::reset_running_on_startup(control_conn));
  if (interrupted > 0) info("queue: recovered " + std::to_string(interrupted) + " interrupted job(s) after restart");
  int64_t cut_short = TRY(db::ai::reset_running_on_startup(control_conn));
  if (cut_short > 0) info("agent: " + std::to_string(cut_short) + " AI job(s) were cut short by the last shutdown");
  TRY(recovery::reconcile_startup(control_conn));

  auto control = std::make_shared<db::ControlDb>(std::move(control_conn));

  auto credits = credits::Credits::create(account::server_url(), data_dir);
  context.ai_installation = std::make_shared<ai_provider::Installation>();
  context.ai_installation->install(control, credits);
  stt::invalidate();

  auto state = std::make_shared<state::AppState>();
  state->control_db = control;
  state->data_dir = data_dir;
  state->context = context;

  auto [updater, gate] = app_update::make(shell.sink(), app_update::config_from_env());
  services.updater = updater;

  state->runtime = std::make_shared<state::TaskPool>(std::max(1u, std::thread::hardware_concurrency()));
  auto runtime = state->runtime;
  state->sink = std::make_shared<state::ShellSink>(
      shell.sink(), [runtime](std::function<void()> task) { runtime->post(std::move(task)); },
      cut_review_starter(control), mcp::qa_chat::observe);

  control->read([&](db::Connection& c) { analysis::preview::schedule_registered(c, state->sink); });
  control->read([&](db::Connection& c) { analysis::tags::schedule_registered(c, state->sink); });

  auto queue_runner = start_queue_worker(*state, gate, data_dir);
  services.queue_engine = queue_runner.engine;
  services.queue_worker = queue_runner.worker;

  services.agent_engine = std::make_shared<agent::AgentEngine>(control, state->sink, data_dir, agent::PathResolver{});
  const fs::path agent_script = resources / "agent-runtime" / "tovra-agent.mjs";
  const fs::path node = video_runtime::node_path_at(context.video_runtime_dir());
  services.agent_engine->with_tovra({node, agent_script});
  services.agent_worker = std::make_shared<Worker>(Worker::Options{
      .log_target = "tovra::agent",
      .wait_to_start = [gate](std::stop_token stop) { wait_for_gate(gate, stop); },
      .pump = [engine = services.agent_engine](std::stop_token) { return engine->pump(); },
      .wake = state->agent_wake,
      .startup_error_prefix = "agent startup pump error: ",
      .error_prefix = "agent pump error: "});

  std::string token;
  int64_t mcp_port = 0;
  TRY(control->write([&](db::Connection& c) -> Result<void> {
    token = TRY(db::control::get_or_create_mcp_token(c));
    mcp_port = TRY(db::control::get_settings(c)).mcp_port;
    return {};
  }));

  // The server and every tool reach the running application through this handle.
  services.shell_for_tools = std::make_shared<std::atomic<shell::Shell*>>(&shell);
  auto page_connected = [shell_ref = services.shell_for_tools] {
    shell::Shell* running = shell_ref->load();
    return running != nullptr && running->page_connected();
  };
  // The host refers to the control database and the sink; the deleter keeps both alive with it.
  auto prepare_host = std::shared_ptr<const project_control::PrepareHost>(
      new project_control::PrepareHost{*control, *state->sink, page_connected, {}},
      [control, sink = state->sink](const project_control::PrepareHost* host) { delete host; });
  auto app_handle = std::make_shared<const mcp::AppHandle>(mcp::AppHandle{resources, data_dir, prepare_host, [wake = state->queue_wake] { wake->notify(); }});
  mcp::McpState mcp_state{control, token, std::string(kVersion), state->sink, app_handle};
  TRY(mcp::workflow::recover(mcp_state));

  agent_chat::service::ChatDeps deps{data_dir, node, agent_script};
  services.chat = std::make_shared<agent_chat::service::ChatService>(deps);
  TRY(services.chat->startup());

  // One pass, off the start-up path; a failed sync leaves the last known balance.
  services.credits_sync = std::make_shared<Worker>(Worker::Options{
      .log_target = kLogTarget,
      .wait_to_start = {},
      .pump = [credits](std::stop_token) -> Result<void> {
        (void)credits->sync();
        return {};
      },
      .wake = {},
      .startup_error_prefix = "credits sync error: ",
      .error_prefix = "credits sync error: "});

  services.mcp_server = std::make_shared<mcp::McpServer>();
  start_mcp_server(services.mcp_server, gate, mcp_state, mcp_port, state->mcp_listening);

  runtime->post([data_dir] {
    auto base = account::server_url();
    (void)agent::models::refresh_from_server(base, data_dir);
  });

  app_update::start(*updater);

  TRY(register_ipc_commands(shell.commands(), {state, services.updater, shell.sink()}));
  services.state = state;
  return {};
}

void on_exit(Services& services) {
  // Every worker is asked first, so none claims new work while another is waited for.
  if (services.queue_worker) services.queue_worker->request_stop();
  if (services.agent_worker) services.agent_worker->request_stop();
  if (services.credits_sync) services.credits_sync->request_stop();
  if (services.chat) services.chat->shutdown_all("app_quit");
  mcp::run_command::bg::stop_all();
  if (services.mcp_server) services.mcp_server->stop();
  if (services.shell_for_tools) services.shell_for_tools->store(nullptr);
  // A render or AI job in its middle is not waited for: the next start finds it
  // interrupted and offers to resume it.
  const auto limit = std::chrono::seconds(2);
  bool ended = true;
  if (services.queue_worker) ended &= services.queue_worker->stop_within(limit);
  if (services.agent_worker) ended &= services.agent_worker->stop_within(limit);
  if (services.credits_sync) ended &= services.credits_sync->stop_within(limit);
  if (!ended) info("exit: a worker was still busy; leaving it to the next start");
}

}  // namespace tovra::app
