#include "mcp/tool_chain.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "agent_chat/store/chat_binding.hpp"
#include "db/ai_jobs.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "mcp/blank_args/blank_args.hpp"
#include "mcp/design_gate/design_gate.hpp"
#include "mcp/id_prefix/id_prefix.hpp"
#include "mcp/own_revisions/own_revisions.hpp"
#include "mcp/reply_order.hpp"
#include "mcp/results.hpp"
#include "mcp/revision.hpp"
#include "mcp/routines.hpp"
#include "mcp/recut/recut.hpp"
#include "mcp/tool_dispatch.hpp"
#include "mcp/workflow/status.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp::chain {
namespace {

constexpr log::Target kLogTarget{"tovra::mcp::draft_fill"};

using agent_chat::session::ChatAgent;

constexpr const char* kRecovery =
    "🚨⚠️ This step failed. Tell the user now (start the message with 🚨⚠️), run diagnose_environment and match the "
    "error to the likely causes it shows (ERROR PLAYBOOK in list_tovra_skills), fix what you can, then "
    "retry_operation once. If all_clear is true or it fails again, say it looks like a Tovra problem: build that step "
    "yourself (run_command in Tovra's chat, else your own shell; look at it with get_render_frames path) and bring the "
    "result back, and offer report_bug (ask first).";

// What the first half of the chain hands to the second.
struct Carried {
  std::vector<std::string> kept;
  std::vector<std::string> input_notes;
  std::optional<std::string> revision_note;
  std::optional<std::string> redraft_note;
};

json::Value refusal(const std::string& text) { return error_result(text); }

std::optional<std::string> string_arg(const json::Value& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool blank(const json::Value& v) { return v.is_null() || (v.is_string() && text::is_blank(v.get_ref<const std::string&>())); }

bool is_chat(const dispatch::Session& s) { return s && std::holds_alternative<ChatAgent>(s->kind); }

// The six synchronous content pushes.
bool content_push(std::string_view name) {
  return name == "push_concepts" || name == "push_storyboard" || name == "push_dub_script" ||
         name == "push_contact_sheet" || name == "push_subtitle_cues" || name == "push_scene_revision";
}

// Shortened identifiers expanded to the one full id they start.
std::optional<std::string> expand_prefixes(const McpState& state, json::Value& args) {
  if (!args.is_object()) return std::nullopt;
  constexpr std::array kKeys = {"run_id",        "project_id",    "clip_id",       "job_id",        "operation_id",
                                "render_job_id", "scene_id",      "motion_job_id", "design_job_id"};
  auto shaped = [&](const char* key) {
    auto v = string_arg(args, key);
    return v && id_prefix::identifier_shaped(*v) ? v : std::nullopt;
  };
  bool any = false;
  for (const char* key : kKeys) any = any || shaped(key).has_value();
  if (!any) return std::nullopt;

  // Resolves one key from its candidates: the full id, left alone, or a refusal.
  auto settle = [&](const char* key, const char* kind, const Result<std::vector<std::string>>& candidates)
      -> std::optional<std::string> {
    auto prefix = shaped(key);
    if (!prefix || !candidates) return std::nullopt;
    auto resolved = id_prefix::resolve(key, kind, *prefix, *candidates);
    if (auto* full = std::get_if<std::string>(&resolved)) id_prefix::expand(args, key, *full);
    if (auto* refused = std::get_if<id_prefix::Refusal>(&resolved)) return refused->text;
    return std::nullopt;
  };

  struct Lookup {
    const char* key;
    const char* table;
    const char* column;
    const char* kind;
  };
  constexpr std::array kControl = {Lookup{"run_id", "workflow_runs", "id", "run"},
                                   Lookup{"project_id", "project_registry", "project_id", "project"},
                                   Lookup{"operation_id", "workflow_operations", "id", "operation"},
                                   Lookup{"render_job_id", "render_queue", "job_id", "render job"}};
  auto refused = state.control->read([&](db::Connection& c) -> std::optional<std::string> {
    for (const auto& l : kControl) {
      auto prefix = shaped(l.key);
      if (!prefix) continue;
      if (auto r = settle(l.key, l.kind, id_prefix::matches(c, l.table, l.column, *prefix))) return r;
    }
    if (auto prefix = shaped("job_id")) {
      auto ai = id_prefix::matches(c, "ai_jobs", "job_id", *prefix);
      auto renders = id_prefix::matches(c, "render_queue", "job_id", *prefix);
      if (ai && renders) {
        std::vector<std::string> all = *ai;
        all.insert(all.end(), renders->begin(), renders->end());
        if (auto r = settle("job_id", "job", id_prefix::among(all, *prefix))) return r;
      }
    }
    return std::nullopt;
  });
  if (refused) return refused;

  auto project_id = string_arg(args, "project_id");
  if (!project_id || !(shaped("clip_id") || shaped("scene_id") || shaped("motion_job_id"))) return std::nullopt;
  auto conn = project_conn(state, *project_id);
  if (!conn) return std::nullopt;
  if (auto prefix = shaped("clip_id"))
    if (auto r = settle("clip_id", "clip of this project",
                        id_prefix::matches(*conn, "clips", "id", *prefix, id_prefix::Where{"project_id", *project_id})))
      return r;
  if (auto prefix = shaped("scene_id")) {
    std::optional<id_prefix::Where> where;
    if (auto clip = string_arg(args, "clip_id")) where = id_prefix::Where{"clip_id", *clip};
    if (auto r = settle("scene_id", "scene of this project",
                        id_prefix::matches(*conn, "storyboard_scenes", "id", *prefix, where)))
      return r;
  }
  if (auto prefix = shaped("motion_job_id"))
    if (auto r = settle("motion_job_id", "motion job of this project",
                        id_prefix::matches(*conn, "motion_jobs", "id", *prefix)))
      return r;
  return std::nullopt;
}

void reversed_range(const std::string& name, json::Value& args, std::vector<std::string>& notes) {
  const char* first = nullptr;
  const char* second = nullptr;
  if (name == "inspect_audio" || name == "get_source_edit_evidence") {
    first = "start_ms";
    second = "end_ms";
  } else if (name == "draft_cut") {
    first = "from_ms";
    second = "to_ms";
  } else {
    return;
  }
  auto a = args.find(first);
  auto b = args.find(second);
  if (a == args.end() || b == args.end()) return;
  auto x = json::as_i64(*a);
  auto y = json::as_i64(*b);
  if (!x || !y || *y >= *x) return;
  const std::string xs = json::compact(*a);
  const std::string ys = json::compact(*b);
  std::swap(*a, *b);
  notes.push_back(std::string(first) + " " + xs + " and " + second + " " + ys + " were reversed: read " + ys +
                  "\u2013" + xs + " ms");
}

void composition_keys(const std::string& name, const json::Value& args, std::vector<std::string>& notes) {
  if (name != "preview_composition") return;
  auto comp = args.find("composition");
  if (comp == args.end() || !comp->is_object()) return;
  std::string keys;
  for (const auto& [key, value] : comp->items()) {
    if (key == "markup" || key == "css" || key == "animation" || key == "fonts") continue;
    keys += (keys.empty() ? "" : ", ") + key;
  }
  if (!keys.empty())
    notes.push_back("composition keys " + keys +
                    " are not part of a composition (markup, css, animation, fonts) and were left out");
}

bool blank_files(const json::Value& args) {
  auto it = args.find("files");
  if (it == args.end() || blank(*it)) return true;
  if (!it->is_array()) return false;
  for (const auto& f : *it)
    if (!blank(f)) return false;
  return true;
}

std::optional<std::string> chat_has_project(const std::string& name, const json::Value& args,
                                            const dispatch::Session& session) {
  if (name != "create_project" || !is_chat(session) || !session->project_id ||
      text::is_blank(*session->project_id))
    return std::nullopt;
  auto path = args.find("path");
  if (!blank_files(args) || (path != args.end() && !blank(*path))) return std::nullopt;
  const std::string& id = *session->project_id;
  return "CHAT_HAS_PROJECT: this chat already works on project " + id +
         "; nothing was created. Use project_id \"" + id +
         "\": set the ratio, audio source and brief with update_project_setup(project_id, …). A new project needs a "
         "different footage folder (path).";
}

void preview_revision(const McpState& state, const std::string& name, json::Value& args,
                      std::vector<std::string>& notes) {
  if (name != "preview_composition") return;
  auto project_id = string_arg(args, "project_id");
  if (!project_id) return;
  auto conn = project_conn(state, *project_id);
  if (!conn) return;
  auto current = current_revision(*conn, *project_id);
  if (!current) return;
  auto sent = args.find("expected_revision");
  if (sent != args.end() && json::as_i64(*sent) == current) return;
  const std::string rev = std::to_string(*current);
  std::string reason = sent != args.end() && !sent->is_null()
                           ? "expected_revision " + json::compact(*sent) + " is not the project's revision " + rev
                           : "no expected_revision was sent";
  args["expected_revision"] = *current;
  notes.push_back(reason + "; a preview does not change the storyboard, so revision " + rev + " was used");
}

void reviews_running(const McpState& state, const std::string& name, const json::Value& args,
                     std::vector<std::string>& notes) {
  const bool cuts = (name.starts_with("push_") && name != "push_cut_review" && name != "push_subtitle_review") ||
                    name == "set_scene_camera" || name == "set_scene_masks" || name == "set_scene_graphic";
  const bool subtitles =
      name == "update_subtitle_document" || name == "auto_adjust_subtitles" || name == "push_subtitle_cues";
  if (!cuts && !subtitles) return;
  auto project_id = string_arg(args, "project_id");
  auto clip_id = string_arg(args, "clip_id");
  if (!project_id || !clip_id) return;
  const auto own_job = string_arg(args, "job_id");
  struct Review {
    const char* kind;
    const char* label;
    bool asked;
  };
  for (const Review& r : {Review{"review_cuts", "cut review", cuts}, Review{"review_subtitles", "subtitle review",
                                                                              subtitles}}) {
    if (!r.asked) continue;
    auto live = state.control->read([&](db::Connection& c) { return db::ai::live_job(c, *project_id, clip_id, r.kind); });
    if (!live || !*live || **live == own_job) continue;
    notes.push_back(std::string("REVIEW_RUNNING: a ") + r.label + " of this clip is running (job " + **live +
                    "); this write went through, and that review's proposal is based on the revision it read, so it "
                    "will be checked as stale against this change.");
  }
}

// The project recorded in a workflow run; nothing when runs are not stored.
std::optional<std::string> run_project(const McpState& state, const std::string& run_id) {
  auto found = state.control->read([&](db::Connection& c) -> Result<std::optional<std::string>> {
    if (!TRY(agent_chat::store::tables_present(c, {"workflow_runs"}))) return std::optional<std::string>();
    auto row = TRY(c.query_optional("SELECT json_extract(data,'$.projectId') FROM workflow_runs WHERE id=?1",
                                    [](db::Statement& s) { return s.opt_text(0); }, run_id));
    return row ? *row : std::nullopt;
  });
  return found ? *found : std::nullopt;
}

void fill_expected_revision(const McpState& state, const std::string& name, json::Value& args,
                            const dispatch::Session& session, std::vector<std::string>& notes) {
  if (session || !content_push(name)) return;
  auto sent = args.find("expected_revision");
  if (sent != args.end() && !sent->is_null()) return;
  auto run_id = string_arg(args, "run_id");
  if (!run_id) return;
  auto project_id = string_arg(args, "project_id");
  if (!project_id || text::is_blank(*project_id)) project_id = run_project(state, *run_id);
  if (!project_id) return;
  auto conn = project_conn(state, *project_id);
  if (!conn) return;
  auto current = current_revision(*conn, *project_id);
  if (!current) return;
  args["expected_revision"] = *current;
  notes.push_back("EXPECTED_REVISION_FILLED: used the current revision " + std::to_string(*current) +
                  " (no expected_revision was sent). Send the revision you last read to have a change made since "
                  "then refused instead of overwritten.");
}

void idempotency_key(const std::string& name, json::Value& args, std::vector<std::string>& notes) {
  if (!content_push(name) || !args.contains("idempotency_key")) return;
  args.erase("idempotency_key");
  notes.push_back("IDEMPOTENCY_KEY_IGNORED: " + name +
                  " is synchronous and takes no idempotency_key, so the key was dropped and the push ran. After a "
                  "lost reply, re-read the project state (its revision) before you push again; expected_revision "
                  "refuses a stale write.");
}

std::optional<std::string> wait_for_redraft(const std::string& name, const json::Value& args, const Options& options) {
  if (name != "export_mp4" && name != "enqueue_render" && name != "check_clip_motion" &&
      name != "preview_clip_graphic")
    return std::nullopt;
  auto& map = options.pending ? *options.pending : draft_fill::pending_map();
  auto waited = draft_fill::wait_for_redraft(map, string_arg(args, "project_id"), string_arg(args, "clip_id"),
                                             options.redraft_limit);
  if (!waited.waited) return std::nullopt;
  if (!waited.still_pending) {
    log::info(kLogTarget,
              "draft beats: waited " + std::to_string(waited.took.count()) + " ms for the clip's redraft before the call");
    return std::nullopt;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.redraft_limit).count();
  return "Tovra was still redrafting this clip's drafted beats (beats.json / index.html, in the background after "
         "push_subtitle_cues or the \u270e fill) after " +
         std::to_string(seconds) + " s; this call used the files as they were. Call it again in a few seconds for "
         "the redrafted beats.";
}

bool failed(const json::Value& reply) {
  auto it = reply.find("isError");
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

std::string failure_text(const json::Value& reply) {
  std::string out;
  auto content = reply.find("content");
  if (content == reply.end() || !content->is_array()) return out;
  bool first = true;
  for (const auto& item : *content) {
    if (!item.is_object()) continue;
    auto text = item.find("text");
    if (text == item.end() || !text->is_string()) continue;
    out += (first ? "" : "\n") + text->get<std::string>();
    first = false;
  }
  return out;
}

void note(const std::string& name, json::Value& reply, std::string_view key, const std::vector<std::string>& notes) {
  recut::note(name, reply, key, notes, reply_order::text_for);
}

std::vector<std::string> one(const std::optional<std::string>& note) {
  return note ? std::vector<std::string>{*note} : std::vector<std::string>{};
}

// The second half: what the chain and the tool noted, written into the reply.
json::Value after_call(const McpState& state, const std::string& name, const json::Value& args,
                       const dispatch::Session& session, json::Value reply, Carried& carried,
                       dispatch::CallNotes& notes) {
  design_gate::after_call(state, session, name, args, reply);
  note(name, reply, "redraftNote", one(carried.redraft_note));
  auto asset_notes = std::exchange(notes.asset_notes, {});
  if (!failed(reply)) note(name, reply, "assetNote", asset_notes);
  note(name, reply, "revisionNote", one(carried.revision_note));
  note(name, reply, "pathNote", std::exchange(notes.path_notes, {}));
  note(name, reply, "kept", carried.kept);
  note(name, reply, "inputNote", carried.input_notes);
  if (failed(reply) && workflow::environment_failure(failure_text(reply))) {
    reply["next"] = kRecovery;
    auto content = reply.find("content");
    if (content != reply.end() && content->is_array()) content->push_back({{"text", kRecovery}, {"type", "text"}});
  }
  return reply;
}

}  // namespace

std::optional<std::string> id_kind_mismatch(const json::Value& args) {
  if (!args.is_object()) return std::nullopt;
  struct Kind {
    const char* prefix;
    const char* kind;
    const char* own_key;
    const char* reader;
  };
  constexpr std::array kKinds = {
      Kind{"mj_", "a motion job id", "motion_job_id", "get_motion_job (motion_job_id) or list_motion_jobs"},
      Kind{"mc_", "a motion candidate id", "candidate_id",
           "render_motion_candidate / inspect_motion_candidate (with its motion_job_id)"},
      Kind{"gd_", "a storyboard-graphics design job id", "design_job_id",
           "the reply of design_storyboard_graphics (its designJobId)"},
      Kind{"dg_", "a helper session id", "delegate_id",
           "close_delegate_session (delegate_id) in the chat; inside a helper it is your own id and no tool reads it"},
      Kind{"rp_", "a paged tool result id", "id", "get_tool_result_page (id)"},
      Kind{"ask_", "a question card to the user", nullptr, "nothing: the user's answer arrives in the chat"},
      Kind{"ch_", "a chat id", nullptr, "nothing: it names this chat, not a job or operation"}};
  constexpr std::array kKeys = {"job_id",        "operation_id",  "render_job_id", "scene_id",
                                "motion_job_id", "design_job_id", "candidate_id"};
  for (const char* key : kKeys) {
    auto value = string_arg(args, key);
    if (!value || value->size() < 3) continue;
    for (const auto& k : kKinds) {
      if (!value->starts_with(k.prefix) || (k.own_key && std::string_view(key) == k.own_key)) continue;
      std::string words(key);
      words.erase(words.rfind("_id"));
      for (char& c : words)
        if (c == '_') c = ' ';
      const bool vowel = std::string_view("aeiou").find(words.front()) != std::string_view::npos;
      return "ID_KIND_MISMATCH: " + std::string(key) + " \"" + *value + "\" is " + k.kind + ", not a" +
             (vowel ? "n" : "") + " " + words + ". Read it with " + k.reader + ".";
    }
  }
  return std::nullopt;
}

ToolOutcome call(const dispatch::Registry& registry, const McpState& state, const json::Value& params_in,
                 const dispatch::Session& session, const Options& options) {
  json::Value params = params_in.is_object() ? params_in : json::Value::object();
  Carried carried;
  if (auto normalized = blank_args::normalize_params(params)) {
    params = std::move(normalized->params);
    carried.kept = std::move(normalized->notes);
  }
  std::string name;
  if (auto n = params.find("name"); n != params.end() && n->is_string()) name = n->get<std::string>();
  json::Value no_args;
  auto args_it = params.find("arguments");
  json::Value& args = args_it != params.end() ? *args_it : no_args;

  if (auto refused = id_kind_mismatch(args)) return refusal(*refused);
  if (auto refused = expand_prefixes(state, args)) return refusal(*refused);

  if (args.is_object()) {
    auto& notes = carried.input_notes;
    reversed_range(name, args, notes);
    composition_keys(name, args, notes);
    if (auto refused = chat_has_project(name, args, session)) return refusal(*refused);
    preview_revision(state, name, args, notes);
    reviews_running(state, name, args, notes);
    fill_expected_revision(state, name, args, session, notes);
    idempotency_key(name, args, notes);
    carried.revision_note = own_revisions::settle(state, session, args);
  }
  if (auto reply = design_gate::check(state, session, name, args)) return std::move(*reply);
  if (auto stripped = design_gate::strip_skip(params)) params = std::move(*stripped);
  const json::Value& working_args = params.contains("arguments") ? params["arguments"] : no_args;

  const auto token = own_revisions::before(state, own_revisions::call_run(state, session, working_args));
  dispatch::CallNotes notes;
  carried.redraft_note = wait_for_redraft(name, working_args, options);

  ToolOutcome outcome = call_tool_inner(registry, state, params, session, notes);
  own_revisions::after(state, token);
  if (auto* failure = std::get_if<JsonRpcFailure>(&outcome)) return *failure;
  return after_call(state, name, working_args, session, std::move(std::get<json::Value>(outcome)), carried, notes);
}

}  // namespace tovra::mcp::chain
