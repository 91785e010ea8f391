#include "app/setup.hpp"

#include <utility>
#include <thread>

#include <boost/asio/post.hpp>

#include "account/server_url.hpp"
#include "ai_provider/install.hpp"
#include "analysis/preview.hpp"
#include "app/ipc_commands.hpp"
#include "app/workers.hpp"
#include "binaries/binaries.hpp"
#include "capcut/qa_root.hpp"
#include "credits/credits.hpp"
#include "db/ai_jobs.hpp"
#include "db/control.hpp"
#include "db/render_queue.hpp"
#include "db/settings.hpp"
#include "env.hpp"
#include "log.hpp"
#include "mcp/background.hpp"
#include "mcp/qa.hpp"
#include "mcp/state.hpp"
#include "profile/folders.hpp"
#include "profile/profile.hpp"
#include "recovery/reconcile.hpp"
#include "render/clip_overlay/library.hpp"
#include "render/ffmpeg/executor.hpp"
#include "speech/data_dirs.hpp"
#include "state/shell_sink.hpp"
#include "state/worker_loop.hpp"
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

// Test mode points CapCut drafts at a folder the test names: only an absolute
// path with a parent folder (never the root itself) is taken.
void apply_capcut_qa_root() {
  auto value = env::get("TOVRA_CAPCUT_DRAFTS_ROOT");
  if (!value) return;
  fs::path root(*value);
  if (!root.is_absolute() || !root.has_relative_path()) return;
  info("capcut: QA drafts root " + *value);
  capcut::set_qa_drafts_root(root);
}

// Reads the connected agent and starts its cut review of a freshly rendered clip.
state::CutReviewStarter cut_review_starter(db::SharedControl control) {
  return [control](const std::string&, const std::string&) -> Result<void> {
    std::optional<std::string> agent;
    {
      auto lock = control->lock();
      auto settings = db::control::get_settings(lock.conn());
      if (!settings) return {};
      agent = settings->connected_agent;
    }
    if (!agent) return {};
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

  binaries::init(data_dir);
  fs::path resources = TRY(require_resource_dir());
  std::optional<fs::path> extract_cache;
  if (auto cache = profile::cache_dir()) extract_cache = *cache / "hyperframes-extract";
  video_runtime::init(resources / "video-runtime", extract_cache);
  render::clip_overlay::project::LIBRARY.set(resources / "agent-skills");

  speech_setup::init(data_dir);
  stt::DATA_DIR.set(data_dir);
  decisions::DATA_DIR.set(data_dir);

  db::Connection control_conn = TRY(db::open_control(data_dir / "control.sqlite3"));
  mcp::ACTIVITY_DIR.set(data_dir);

  const bool qa = mcp::qa::enabled_from_env();
  mcp::qa::TOOLS_ON.set(qa);
  agent_chat::ok_card::AUTO_APPROVE.set(qa && agent_chat::ok_card::auto_approve_from_env());
  if (!qa) {
    for (const auto& agent : agent::registration::refresh_owned()) info("mcp registration refreshed for " + agent);
  } else {
    apply_capcut_qa_root();
  }

  int64_t interrupted = TRY(db::control::reset_running_on_startup(control_conn));
  if (interrupted > 0) info("queue: recovered " + std::to_string(interrupted) + " interrupted job(s) after restart");
  int64_t cut_short = TRY(db::ai::reset_running_on_startup(control_conn));
  if (cut_short > 0) info("agent: " + std::to_string(cut_short) + " AI job(s) were cut short by the last shutdown");
  TRY(recovery::reconcile_startup(control_conn));

  auto control = std::make_shared<project_control::ControlDb>(std::move(control_conn));

  auto credits = credits::Credits::create(account::server_url(), data_dir);
  ai_provider::install(control, credits);

  auto state = std::make_shared<state::AppState>();
  state->control_db = control;
  state->data_dir = data_dir;

  auto [updater, gate] = app_update::make(shell.sink(), app_update::config_from_env());
  services.updater = updater;

  state->runtime = std::make_shared<boost::asio::thread_pool>(std::max(1u, std::thread::hardware_concurrency()));
  auto runtime = state->runtime;
  state->sink = std::make_shared<state::ShellSink>(
      shell.sink(), [runtime](std::function<void()> task) { boost::asio::post(*runtime, std::move(task)); },
      cut_review_starter(control), mcp::qa_chat::observe);

  {
    auto lock = control->lock();
    analysis::preview::schedule_registered(lock.conn(), state->sink);
  }
  {
    auto lock = control->lock();
    analysis::tags::schedule_registered(lock.conn(), state->sink);
  }

  auto queue_runner = start_queue_worker(*state, gate, data_dir);
  services.queue_engine = queue_runner.engine;
  services.queue_worker = queue_runner.worker;

  services.agent_engine = std::make_shared<agent::AgentEngine>(control, state->sink, data_dir, agent::PathResolver{});
  const fs::path agent_script = resources / "agent-runtime" / "tovra-agent.mjs";
  if (auto node = video_runtime::node_path()) services.agent_engine->with_tovra({*node, agent_script});
  state::spawn_worker({[gate] { gate.wait(); }, [engine = services.agent_engine] { return engine->pump(); },
                       state->agent_wake, "tovra::agent", "agent startup pump error: ", "agent pump error: "});

  std::string token;
  int64_t mcp_port = 0;
  {
    auto lock = control->lock();
    token = TRY(db::control::get_or_create_mcp_token(lock.conn()));
    mcp_port = TRY(db::control::get_settings(lock.conn())).mcp_port;
  }

  mcp::McpState mcp_state{control, token, std::string(kVersion), state->sink};
  TRY(mcp::workflow::recover(mcp_state));

  auto node = video_runtime::node_path();
  if (!node) return fail(AppError::io_text("bundled Node path missing"));
  agent_chat::service::ChatDeps deps{data_dir, *node, agent_script};
  services.chat = std::make_shared<agent_chat::service::ChatService>(deps);
  TRY(services.chat->startup());

  std::thread([credits] { (void)credits->sync(); }).detach();

  services.mcp_server = std::make_shared<mcp::McpServer>();
  start_mcp_server(services.mcp_server, gate, control, token, mcp_port, state->mcp_listening);

  boost::asio::post(*runtime, [data_dir] {
    auto base = account::server_url_for(false, profile::kBundleId, env::get("TOVRA_SERVICE_URL"));
    (void)agent::models::refresh_from_server(base, data_dir);
  });

  app_update::start(*updater);

  register_ipc_commands(shell.commands(), state, services, shell.sink());
  services.state = state;
  return {};
}

void on_exit(Services& services) {
  if (services.chat) services.chat->shutdown_all("app_quit");
  mcp::run_command::bg::stop_all();
  if (services.mcp_server) services.mcp_server->stop();
}

}  // namespace tovra::app
