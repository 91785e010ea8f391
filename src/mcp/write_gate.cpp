#include "mcp/write_gate.hpp"

#include <nlohmann/json.hpp>

#include "agent_chat/store/chat_binding.hpp"
#include "agent_chat/store/ownership.hpp"
#include "db/ai_jobs.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "mcp/look_pack/look_pack.hpp"
#include "mcp/reply_order.hpp"
#include "mcp/results.hpp"
#include "mcp/revision.hpp"
#include "mcp/routines.hpp"
#include "mcp/proof/proof.hpp"
#include "mcp/scene_set/scene_set.hpp"
#include "mcp/workflow_hooks.hpp"
#include "project_control/claim.hpp"
#include "project_control/gate.hpp"
#include "project_control/prepare.hpp"
#include "project_control/record.hpp"
#include "project_control/stale.hpp"

namespace tovra::mcp::write_gate {
namespace {

constexpr log::Target kLogTarget{"tovra::mcp"};

constexpr const char* kConsent =
    "CLOUD_CONSENT_REQUIRED: tell the user in chat that their audio will be sent to Tovra's cloud separator and how "
    "many Tovra credits it costs (cloud_credits_estimate), and call separate_dub_audio again with consent_quote:\"<their "
    "words>\" only if they agree.";

std::optional<std::string> string_arg(const json::Value& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Whether the run is live and free to work on the project. Without the table
// of runs there is no run at all.
Result<bool> run_active(db::Connection& c, const std::string& run_id, const std::string& project_id) {
  if (!TRY(agent_chat::store::tables_present(c, {"workflow_runs"}))) return false;
  return c.query_row(
      "SELECT EXISTS(SELECT 1 FROM workflow_runs WHERE id=?1 AND json_extract(data,'$.endedAt') IS NULL AND "
      "COALESCE(json_extract(data,'$.cancelRequested'),0)=0 AND (json_extract(data,'$.projectId') IS NULL OR "
      "json_extract(data,'$.projectId')=?2))",
      [](db::Statement& s) { return s.int64(0) != 0; }, run_id, project_id);
}

// Gives the project to the call's owner: its run, else its running job. The
// chat events the change of owner causes reach the user interface once the
// control-database lock is released.
Result<project_control::Permit> claim_owner(const McpState& state, const json::Value& args,
                                            const std::optional<std::string>& project_id) {
  if (!project_id) return fail(AppError::invalid(missing_arg("project_id")));
  std::vector<json::Value> chat_events;
  auto permit = state.control->read([&](db::Connection& c) -> Result<project_control::Permit> {
    TRY(project_control::reconcile_native(c));
    std::string owner_id;
    std::string owner_kind;
    if (auto run = string_arg(args, "run_id")) {
      owner_id = *run;
      owner_kind = "run";
    } else if (auto job_id = string_arg(args, "job_id")) {
      auto job = TRY(db::ai::get(c, *job_id));
      if (job.project_id != *project_id || (job.state != "running" && job.state != "queued") ||
          db::ai::cancel_requested(c, *job_id))
        return fail(AppError::invalid(kJobNotActive));
      owner_id = *job_id;
      owner_kind = "job";
    } else {
      return fail(AppError::invalid(kControlRequired));
    }
    if (owner_kind == "run" && !TRY(run_active(c, owner_id, *project_id)))
      return fail(AppError::invalid(kWorkflowNotActive));
    auto claimed = TRY(project_control::claim(c, *project_id, owner_id, owner_kind));
    if (auto events = agent_chat::store::ownership(c))
      chat_events = std::move(*events);
    else
      log::warn(kLogTarget, "chat ownership events: " + events.error().display());
    return claimed;
  });
  if (state.sink)
    for (const auto& event : chat_events)
      state.sink->emit(events::kAgentChatEvent, events::Payload(json::compact(event)));
  return permit;
}

// The pushes whose guard gets an empty object when a job of the paired kind
// of the call's project makes them: the job owns that content.
bool job_owned(std::string_view tool, std::string_view kind) {
  struct Pair {
    std::string_view tool;
    std::string_view kind;
  };
  static constexpr Pair kPairs[] = {
      {"push_concepts", "gen_concepts"},        {"push_concept_scenes", "plan_concepts"},
      {"push_storyboard", "gen_storyboard"},    {"push_dub_script", "gen_storyboard"},
      {"push_cut_review", "review_cuts"},       {"push_subtitle_review", "review_subtitles"},
      {"push_subtitle_cues", "revise_subtitles"}, {"push_subtitle_cues", "gen_subtitles"},
      {"push_contact_sheet", "scan_folder"},    {"push_scene_revision", "revise_scene"},
      {"push_audio_recommendations", "recommend_audio"}};
  for (const auto& p : kPairs)
    if (p.tool == tool && p.kind == kind) return true;
  return false;
}

}  // namespace

json::Value guard_args(const McpState& state, const std::string& tool, const json::Value& args) {
  auto job_id = string_arg(args, "job_id");
  auto project_id = string_arg(args, "project_id");
  if (string_arg(args, "run_id") || !job_id || !project_id) return args;
  auto job = state.control->read([&](db::Connection& c) { return db::ai::get(c, *job_id); });
  if (job && job->project_id == *project_id && job_owned(tool, job->kind)) return json::Value::object();
  return args;
}

namespace {

bool marks_editing(std::string_view name) {
  return name == "push_storyboard" || name == "push_scene_revision" || scene_set::handles(name);
}

// Tells the user interface which clip an agent edits, until the call ends,
// whatever its outcome.
class EditingDone {
 public:
  EditingDone(const McpState& state, std::string project_id, std::string clip_id)
      : state_(state), project_id_(std::move(project_id)) {
    project_control::set_editing(project_id_, std::move(clip_id));
    workflow::emit(state_);
  }
  ~EditingDone() {
    project_control::set_editing(project_id_, std::nullopt);
    workflow::emit(state_);
  }
  EditingDone(const EditingDone&) = delete;
  EditingDone& operator=(const EditingDone&) = delete;

 private:
  const McpState& state_;
  std::string project_id_;
};

void add_revision(const McpState& state, const json::Value& args, json::Value& value) {
  if (!value.is_object() || value.contains("revision")) return;
  auto project_id = string_arg(args, "project_id");
  if (!project_id) return;
  auto conn = project_conn(state, *project_id);
  if (!conn) return;
  if (auto revision = current_revision(*conn, *project_id)) value["revision"] = *revision;
}

}  // namespace

ToolOutcome run_tail(const dispatch::Registry& registry, dispatch::Call& call) {
  const McpState& state = call.state;
  const std::string& name = call.name;
  json::Value& args = call.args;
  const bool writing = writes_content(name);
  const auto project_id = string_arg(args, "project_id");
  auto owner_id = string_arg(args, "run_id");
  if (!owner_id) owner_id = string_arg(args, "job_id");

  // A name no row holds costs only the read-only steps: the gate lookup and
  // the proof snapshot. Nothing is prepared, locked or claimed for it.
  const dispatch::Row* row = registry.find(name, call.session, dispatch::kFirstTailRow, 1 << 30);
  if (!row) {
    if (project_id) project_control::gate(*project_id);
    proof::before(state, name, args);
    return JsonRpcFailure{-32602, "unknown tool: " + name};
  }

  // Held for the call. Declared so that they are released in this order: the
  // push-guard lock, the gate lock, the editing mark, the actor, the gate,
  // the look-pack swap, the preparation (also when a step refuses the call).
  std::optional<project_control::Preparation> preparation;
  std::optional<look_pack_swap::Swap> swap;
  std::shared_ptr<project_control::Gate> gate;
  std::optional<project_control::Actor> actor;
  std::optional<EditingDone> editing;
  std::optional<project_control::GateLock> gate_lock;
  workflow::PushLock push_lock;

  if (writing && project_id && owner_id && state.app && state.app->prepare) {
    auto prepared = project_control::prepare(*state.app->prepare, *project_id, *owner_id);
    if (!prepared) return error_result(prepared.error().display());
    if (*prepared) preparation.emplace(std::move(**prepared));
  }
  // A look-pack template laid on a scene: its owner is checked under the gate
  // before the swap is prepared.
  if (writing && name == "set_scene_graphic" && look_pack_swap::asked(args)) {
    {
      std::optional<project_control::GateLock> held;
      if (project_id) held.emplace(project_control::gate(*project_id)->lock());
      auto permit = claim_owner(state, args, project_id);
      if (!permit) return error_result(permit.error().display());
    }
    auto prepared = look_pack_swap::prepare(state, args);
    if (!prepared) return error_result("error: " + prepared.error().display());
    swap.emplace(std::move(*prepared));
  }
  if (project_id) gate = project_control::gate(*project_id);
  if (writing && gate) gate_lock.emplace(gate->lock());
  if (writing) {
    auto permit = claim_owner(state, args, project_id);
    if (!permit) return error_result(permit.error().display());
    actor.emplace(project_control::enter(*permit));
    auto guarded = workflow::guard_push(state, guard_args(state, name, args));
    if (!guarded) return error_result(guarded.error().display());
    push_lock = std::move(*guarded);
  }
  auto snapshot = proof::before(state, name, args);
  if (call.session && std::holds_alternative<agent_chat::session::ChatAgent>(call.session->kind) &&
      marks_editing(name) && project_id) {
    if (auto clip_id = string_arg(args, "clip_id")) editing.emplace(state, *project_id, *clip_id);
  }
  auto release_locks = [&] {
    push_lock.reset();
    gate_lock.reset();
  };

  if (row->arm == dispatch::Arm::Pass || row->arm == dispatch::Arm::Own) {
    auto result = row->result(call);
    release_locks();
    return result;
  }

  auto value = swap && scene_set::handles(name) ? look_pack_swap::apply(state, *swap, args) : row->value(call);
  if (!value) {
    release_locks();
    const std::string text = value.error().display();
    if (name == "separate_dub_audio" && text.starts_with(kConsent)) return error_result(text);
    return error_result("error: " + text);
  }
  if (writing) {
    workflow::observe_push(state, name, args);
    add_revision(state, args, *value);
  }
  release_locks();
  proof::after(state, name, args, snapshot, *value);
  return success_result(name, std::move(*value));
}

}  // namespace tovra::mcp::write_gate
