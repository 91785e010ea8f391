#include "mcp/write_gate.hpp"

#include <nlohmann/json.hpp>

#include "agent_chat/store/chat_binding.hpp"
#include "db/ai_jobs.hpp"
#include "mcp/reply_order.hpp"
#include "mcp/results.hpp"
#include "mcp/revision.hpp"
#include "mcp/routines.hpp"
#include "mcp/proof/proof.hpp"
#include "project_control/claim.hpp"
#include "project_control/gate.hpp"
#include "project_control/prepare.hpp"
#include "project_control/record.hpp"
#include "project_control/stale.hpp"

namespace tovra::mcp::write_gate {
namespace {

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

// Gives the project to the call's owner: its run, else its running job.
Result<project_control::Permit> claim_owner(const McpState& state, const json::Value& args,
                                            const std::optional<std::string>& project_id) {
  if (!project_id) return fail(AppError::invalid(missing_arg("project_id")));
  return state.control->read([&](db::Connection& c) -> Result<project_control::Permit> {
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
    return project_control::claim(c, *project_id, owner_id, owner_kind);
  });
}

bool marks_editing(std::string_view name) {
  return name == "push_storyboard" || name == "push_scene_revision" || name == "set_scene_camera" ||
         name == "set_scene_graphic" || name == "set_scene_masks";
}

// Tells the user interface which clip an agent edits, until the call ends.
class EditingDone {
 public:
  EditingDone() = default;
  EditingDone(std::string project_id, std::string clip_id) : project_id_(std::move(project_id)) {
    project_control::set_editing(*project_id_, std::move(clip_id));
  }
  ~EditingDone() {
    if (project_id_) project_control::set_editing(*project_id_, std::nullopt);
  }
  EditingDone(const EditingDone&) = delete;
  EditingDone& operator=(const EditingDone&) = delete;

 private:
  std::optional<std::string> project_id_;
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

  // Held for the call; released in the reverse order of declaration.
  std::optional<project_control::Preparation> preparation;
  if (writing && project_id && owner_id && state.app && state.app->prepare) {
    auto prepared = project_control::prepare(*state.app->prepare, *project_id, *owner_id);
    if (!prepared) return error_result(prepared.error().display());
    if (*prepared) preparation.emplace(std::move(**prepared));
  }
  std::shared_ptr<project_control::Gate> gate;
  if (project_id) gate = project_control::gate(*project_id);
  std::optional<project_control::GateLock> gate_lock;
  if (writing && gate) gate_lock.emplace(gate->lock());
  std::optional<project_control::Actor> actor;
  if (writing) {
    auto permit = claim_owner(state, args, project_id);
    if (!permit) return error_result(permit.error().display());
    actor.emplace(project_control::enter(*permit));
  }
  auto snapshot = proof::before(state, name, args);
  std::optional<EditingDone> editing;
  if (call.session && std::holds_alternative<agent_chat::session::ChatAgent>(call.session->kind) &&
      marks_editing(name) && project_id) {
    if (auto clip_id = string_arg(args, "clip_id")) editing.emplace(*project_id, *clip_id);
  }

  if (row->arm == dispatch::Arm::Pass || row->arm == dispatch::Arm::Own) return row->result(call);

  auto value = row->value(call);
  if (!value) {
    gate_lock.reset();
    const std::string text = value.error().display();
    if (name == "separate_dub_audio" && text.starts_with(kConsent)) return error_result(text);
    return error_result("error: " + text);
  }
  if (writing) add_revision(state, args, *value);
  gate_lock.reset();
  proof::after(state, name, args, snapshot, *value);
  return success_result(name, std::move(*value));
}

}  // namespace tovra::mcp::write_gate
