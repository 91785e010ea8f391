#include "mcp/tool_dispatch.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "agent/job_tools.hpp"
#include "db/ai_jobs.hpp"
#include "log.hpp"
#include "mcp/delegate/delegate.hpp"
#include "mcp/graphics/graphics.hpp"
#include "mcp/push/normalize.hpp"
#include "mcp/reply_order.hpp"
#include "mcp/results.hpp"
#include "mcp/revision.hpp"
#include "mcp/routines.hpp"
#include "mcp/proof/proof.hpp"
#include "mcp/workflow_hooks.hpp"
#include "mcp/write_gate.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp {
namespace {

using agent_chat::session::ChatAgent;
using agent_chat::session::DelegateHelper;
using agent_chat::session::NativeJob;
using dispatch::Arm;
using dispatch::Row;

template <class K>
const K* kind_of(const dispatch::Session& s) {
  return s ? std::get_if<K>(&s->kind) : nullptr;
}

std::optional<std::string> string_arg(const json::Value& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void ensure_object(json::Value& args) {
  if (!args.is_object()) args = json::Value::object();
}

// The six content pushes whose workflow calls must name their revision.
bool content_push(std::string_view name) {
  return name == "push_concepts" || name == "push_storyboard" || name == "push_dub_script" ||
         name == "push_contact_sheet" || name == "push_subtitle_cues" || name == "push_scene_revision";
}

bool integer_within_i64(const json::Value& v) {
  return json::as_i64(v).has_value();
}

ToolOutcome run_direct(const Row& row, dispatch::Call& call) {
  switch (row.arm) {
    case Arm::Pass:
    case Arm::Own: return row.result(call);
    case Arm::Wrap:
    case Arm::Finish: {
      auto r = row.value(call);
      if (!r) return error_result(r.error().display());
      return std::move(*r);
    }
  }
  return error_result("");
}

// The AI job named by the arguments' `job_id`, read under the control-database
// lock; nothing when there is none or it cannot be read.
std::optional<db::ai::AiJob> job_of(const McpState& state, const json::Value& args) {
  auto job_id = string_arg(args, "job_id");
  if (!job_id) return std::nullopt;
  auto job = state.control->read([&](db::Connection& c) { return db::ai::get(c, *job_id); });
  if (!job) return std::nullopt;
  return std::move(*job);
}

}  // namespace

std::optional<std::string> caller_key(const dispatch::Session& session, bool source_edit) {
  using namespace agent_chat::session;
  if (!session) return std::nullopt;
  if (const auto* d = std::get_if<DelegateHelper>(&session->kind)) return session->chat_id + ":" + d->delegate_id;
  if (source_edit) {
    if (const auto* m = std::get_if<MotionHelper>(&session->kind))
      return session->chat_id + ":motion:" + m->motion_job_id;
    if (const auto* g = std::get_if<DesignHelper>(&session->kind))
      return session->chat_id + ":graphics:" + g->design_job_id;
  }
  return session->chat_id;
}

const std::vector<std::string>& default_native_job_tools() {
  static const std::vector<std::string> tools = {
      "handshake",          "list_projects",          "get_project",          "get_asset_evidence",
      "prepare_asset_overview", "find_shots",         "draft_cut",            "frame_questions",
      "get_cut_evidence",   "get_source_edit_evidence", "review_storyboard_edit", "push_cut_review",
      "get_job",            "push_contact_sheet",     "push_storyboard",      "push_scene_revision",
      "push_concepts",      "push_concept_scenes",    "push_subtitle_cues",   "auto_adjust_subtitles",
      "push_subtitle_review", "push_audio_recommendations", "design_storyboard_graphics", "preview_composition",
      "prepare_cutout",     "get_tovra_runtime",      "list_tovra_skills",    "read_tovra_skill",
      "analyze_music",      "get_recipe_cards",       "run_command",          "command_status",
      "stop_command",       "get_render_frames",      "inspect_audio",        "read_file",
      "write_file",         "edit_file",              "find_files",           "diagnose_environment"};
  return tools;
}

ToolOutcome call_tool_inner(const dispatch::Registry& registry, const McpState& state, const json::Value& params,
                            const dispatch::Session& session, dispatch::CallNotes& notes) {
  // Name and arguments: a copy of the arguments, null when absent.
  std::string name;
  json::Value args;
  if (params.is_object()) {
    auto n = params.find("name");
    if (n != params.end() && n->is_string()) name = n->get<std::string>();
    auto a = params.find("arguments");
    if (a != params.end()) args = *a;
  }
  dispatch::Call call{registry, state, name, args, session, notes};
  const auto* chat = kind_of<ChatAgent>(session);
  const auto* delegate = kind_of<DelegateHelper>(session);

  // A design helper's arguments keep to its design scope.
  graphics::scope_args(session, name, args);
  // A delegate helper's commands and previews run in its task's run.
  if (delegate && delegate->run_id && (name == "run_command" || name == "preview_clip_graphic")) {
    ensure_object(args);
    args["run_id"] = *delegate->run_id;
  }
  // The chat often repeats the id of a job that has gone: drop it.
  if (chat && name != "get_job") {
    auto job_id = string_arg(args, "job_id");
    if (job_id && !text::is_blank(*job_id)) {
      auto job = state.control->read([&](db::Connection& c) { return db::ai::get(c, *job_id); });
      if (!job) args.erase("job_id");
    }
  }
  // The chat's paused run joins the chat's new task when the chat names it.
  if (chat) {
    if (auto run_id = string_arg(args, "run_id")) {
      // Neither a failed query nor a failed adoption changes anything else.
      (void)state.control->read([&](db::Connection& c) -> Result<void> {
        auto task = TRY(c.query_optional(
            "SELECT t.id FROM agent_chats ch JOIN agent_tasks t ON t.id=ch.active_task_id WHERE ch.id=?1 AND "
            "t.closed_at_ms IS NULL AND t.run_id IS NULL",
            [](db::Statement& st) { return st.text(0); }, session->chat_id));
        if (task) TRY(workflow::adopt_paused_run(c, session->chat_id, *task, *run_id));
        return {};
      });
    }
  }
  // The session's own notes are answered at once.
  if (session && name == "list_notes") {
    if (const Row* row = registry.find(name, session, 1, 1 << 30)) return run_direct(*row, call);
  }

  // Native jobs keep to their job's tools and their own job id.
  if (const auto* native = kind_of<NativeJob>(session)) {
    auto job = state.control->read([&](db::Connection& c) { return db::ai::get(c, native->job_id); });
    if (!job) return JsonRpcFailure{-32603, job.error().display()};
    const auto listed = agent::job_tools(job->kind);
    const auto& tools = listed ? *listed : default_native_job_tools();
    if (std::find(tools.begin(), tools.end(), name) == tools.end())
      return error_result("TOOL_NOT_AVAILABLE: " + name + " is not available in this job.");
    if (args.is_object() && args.contains("job_id")) {
      auto own = string_arg(args, "job_id");
      if (!own || *own != native->job_id)
        return error_result(
            "JOB_NOT_THIS_SESSION: this session belongs to another Tovra job; use the job_id you were given.");
    }
  }

  // The helper sessions' guards.
  for (const auto& guard : registry.guards()) {
    if (auto answered = guard(session, name, args)) {
      if (!*answered) return error_result(answered->error().display());
      return std::move(**answered);
    }
  }

  // Delegate helpers stay within their task.
  if (delegate && !name.starts_with("agent_attempt_")) {
    if (!delegate::allowed(name, delegate->build))
      return error_result(delegate::invalid(delegate::not_available(name, delegate->build)).display());
    auto open = state.control->read([&](db::Connection& c) { return delegate::parent_task_open(c, *session); });
    if (!open) return error_result(open.error().display());
    if (!*open) return error_result(delegate::invalid(delegate::kParentTaskClosed).display());
  }

  // The provider-attempt family, the delegate tools and the helper tool sets.
  if (const Row* row = registry.find(name, session, 1, dispatch::kFirstDirectRow - 1)) return run_direct(*row, call);

  if (chat) {
    if (name == "handshake" || name.starts_with("qa_"))
      return error_result("TOOL_NOT_AVAILABLE: " + name + " is not available in Tovra's chat.");
    if (name == "review_storyboard")
      return error_result(
          "STORYBOARD_APPROVAL_IS_USERS: Only the user's OK button in Tovra's chat approves a storyboard, and nothing "
          "waits for it (no OK gate): go on with the work. To ask the user, use ask_user(type=storyboard_ok).");
  } else if (name == "start_run" &&
             (string_arg(args, "agent_id") == "tovra" || string_arg(args, "approval_policy") == "in_app")) {
    return error_result(
        "AGENT_ID_RESERVED: \"tovra\" is Tovra's built-in AI and cannot be claimed by an external client. Omit "
        "agent_id or use claude/codex, and use approval_policy manual or delegated.");
  }

  // Every later step and handler uses the push tools' repaired arguments.
  args = push::normalize_args(state, name, std::move(args));

  // A content push inside a workflow run names the revision it read.
  if (content_push(name) && string_arg(args, "run_id")) {
    auto it = args.find("expected_revision");
    if (it == args.end() || !integer_within_i64(*it))
      return error_result(
          missing_revision_for(state, string_arg(args, "project_id"), " for external workflow content pushes").display());
  }
  // Review jobs only read.
  if (writes_content(name)) {
    if (auto job = job_of(state, args)) {
      if (name != "push_cut_review" && job->kind == "review_cuts")
        return error_result("Cut review is read-only: use push_cut_review. Never replace the storyboard or subtitles.");
      if ((name == "push_subtitle_cues" || name == "auto_adjust_subtitles") && job->kind == "review_subtitles")
        return error_result("Review only: use push_subtitle_review; the user must accept before subtitles change.");
    }
  } else if (name == "update_subtitle_document" || name == "auto_adjust_subtitles") {
    if (auto job = job_of(state, args); job && job->kind == "review_subtitles")
      return error_result("Review only: use push_subtitle_review; the user must accept before subtitles change.");
  }

  // A motion helper reads the skill list without the instructions unless it asked.
  if (name == "list_tovra_skills" && kind_of<agent_chat::session::MotionHelper>(session)) {
    ensure_object(args);
    if (!args.contains("include_instructions")) args["include_instructions"] = false;
  }

  // The direct arms.
  if (const Row* row = registry.find(name, session, dispatch::kFirstDirectRow, dispatch::kFirstTailRow - 1))
    return run_direct(*row, call);

  // The shared tail, behind the write gate for writing tools.
  return write_gate::run_tail(registry, call);
}

}  // namespace tovra::mcp
