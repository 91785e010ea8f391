#include "mcp/tool_chain.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include <charconv>

#include "analysis/index.hpp"
#include "db/ai_jobs.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "mcp/blank_args/blank_args.hpp"
#include "mcp/call_fixes/call_fixes.hpp"
#include "mcp/check_frames/check_frames.hpp"
#include "mcp/comp_refs/comp_refs.hpp"
#include "mcp/design_first/design_first.hpp"
#include "mcp/design_first/like_chat.hpp"
#include "mcp/design_gate/design_gate.hpp"
#include "mcp/draft_fill/after_subtitles.hpp"
#include "mcp/footage_names/footage_names.hpp"
#include "mcp/graphics/graphics.hpp"
#include "mcp/id_prefix/id_prefix.hpp"
#include "mcp/layout_slots/layout_slots.hpp"
#include "mcp/look_pack/look_pack.hpp"
#include "mcp/own_revisions/own_revisions.hpp"
#include "mcp/picture_layer/picture_layer.hpp"
#include "mcp/rebase/rebase.hpp"
#include "mcp/recipe_cards/recipe_cards.hpp"
#include "mcp/recut/follow.hpp"
#include "mcp/recut/recut.hpp"
#include "mcp/reply_order.hpp"
#include "mcp/results.hpp"
#include "mcp/revision.hpp"
#include "mcp/routines.hpp"
#include "mcp/scene_refs/scene_refs.hpp"
#include "mcp/scene_warnings/scene_warnings.hpp"
#include "mcp/timeline_edit/timeline_edit.hpp"
#include "mcp/tool_dispatch.hpp"
#include "mcp/transport_jpeg/transport_jpeg.hpp"
#include "mcp/workflow/status.hpp"
#include "mcp/workflow_hooks.hpp"
#include "render/clip_quality.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp::chain {
namespace {

constexpr log::Target kLogTarget{"tovra::mcp::draft_fill"};
constexpr log::Target kHookTarget{"tovra::mcp"};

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
  std::vector<std::string> fill_notes;
  std::optional<std::string> run_started;
  std::optional<std::string> opened;
  std::optional<std::string> revision_note;
  std::optional<std::string> redraft_note;
  bool inferred = false;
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
    if (auto prefix = shaped("design_job_id"))
      if (auto r = settle("design_job_id", "design job",
                          Result<std::vector<std::string>>(id_prefix::among(graphics::design_ids(), *prefix))))
        return r;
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

void fill_expected_revision(const McpState& state, const std::string& name, json::Value& args,
                            const dispatch::Session& session, std::vector<std::string>& notes) {
  if (session || !content_push(name)) return;
  auto sent = args.find("expected_revision");
  if (sent != args.end() && !sent->is_null()) return;
  auto run_id = string_arg(args, "run_id");
  if (!run_id) return;
  auto project_id = string_arg(args, "project_id");
  if (!project_id || text::is_blank(*project_id)) {
    auto from_run = state.control->read([&](db::Connection& c) { return call_fixes::run_project(c, *run_id); });
    project_id = from_run ? *from_run : std::nullopt;
  }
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


// The footage folder recorded for the project; nothing when the project cannot
// be opened or has no row.
std::optional<std::filesystem::path> footage_folder(const McpState& state, const std::string& project_id) {
  auto conn = project_conn(state, project_id);
  if (!conn) return std::nullopt;
  auto folder = conn->query_optional("SELECT footage_folder FROM projects WHERE id=?1",
                                     [](db::Statement& s) { return s.text(0); }, project_id);
  if (!folder || !*folder) return std::nullopt;
  return std::filesystem::path(**folder);
}

bool hash_shaped(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// File names or hash prefixes sent where a source hash belongs.
std::optional<std::string> footage_names(const McpState& state, const std::string& name, json::Value& args,
                                         std::vector<std::string>& notes) {
  if (name != "draft_cut" && name != "find_shots" && name != "get_asset_evidence" && name != "prepare_asset_overview")
    return std::nullopt;
  auto single = args.find("source_hash");
  const bool single_asks = single != args.end() && single->is_string() &&
                           !text::is_blank(single->get_ref<const std::string&>()) &&
                           !hash_shaped(single->get_ref<const std::string&>());
  auto many = args.find("source_hashes");
  bool many_asks = false;
  if (many != args.end() && many->is_array())
    for (const auto& h : *many) many_asks = many_asks || (h.is_string() && !hash_shaped(h.get_ref<const std::string&>()));
  auto project_id = string_arg(args, "project_id");
  if ((!single_asks && !many_asks) || !project_id) return std::nullopt;
  auto folder = footage_folder(state, *project_id);
  if (!folder) return std::nullopt;
  const auto records = analysis::load(*folder).assets;
  auto settle = [&](json::Value& value) -> std::optional<std::string> {
    const std::string sent = value.is_string() ? value.get<std::string>() : std::string();
    auto outcome = footage_names::settle_hash(records, sent);
    if (outcome.refusal) return outcome.refusal;
    if (outcome.resolved) {
      value = outcome.resolved->hash;
      notes.push_back(outcome.resolved->note);
    }
    return std::nullopt;
  };
  if (single_asks)
    if (auto refused = settle(*single)) return refused;
  if (many != args.end() && many->is_array())
    for (auto& h : *many)
      if (auto refused = settle(h)) return refused;
  return std::nullopt;
}

// Footage files of the run's work folders, for the storyboard pushes.
void work_footage(const McpState& state, const std::string& name, json::Value& args, std::vector<std::string>& notes) {
  if (name != "push_storyboard" && name != "push_scene_revision") return;
  auto project_id = string_arg(args, "project_id");
  if (!project_id) return;
  auto folder = footage_folder(state, *project_id);
  if (!folder) return;
  std::vector<analysis::Evidence> videos;
  for (auto& e : analysis::load(*folder).assets)
    if (e.kind == "video") videos.push_back(std::move(e));
  auto run_id = string_arg(args, "run_id");
  const std::string run = run_id && !text::is_blank(*run_id) ? *run_id : std::string();
  auto runs = state.control->read([&](db::Connection& c) { return workflow::chat_run_ids(c, run); });
  const std::vector<std::string> chat_runs = runs ? std::move(*runs) : std::vector<std::string>{};
  if (auto scenes = args.find("scenes"); scenes != args.end() && scenes->is_array())
    for (auto& scene : *scenes) call_fixes::work_footage(scene, *folder, videos, chat_runs, notes);
  if (auto scene = args.find("scene"); scene != args.end() && scene->is_object())
    call_fixes::work_footage(*scene, *folder, videos, chat_runs, notes);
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

// A string argument that is not blank, else the same key of the reply's data.
std::optional<std::string> arg_or_reply(const json::Value& args, const json::Value& reply, const char* key) {
  auto arg = string_arg(args, key);
  if (arg && !text::is_blank(*arg)) return arg;
  auto data = recipe_cards::reply_data(reply);
  if (!data) return std::nullopt;
  auto value = string_arg(*data, key);
  if (value && !text::is_blank(*value)) return value;
  return std::nullopt;
}

// The shortest decimal form of a factor ("1.5", "2").
std::string shortest(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(value);
}

bool model_call(const json::Value& params) {
  auto meta = params.find("_meta");
  if (meta == params.end() || !meta->is_object()) return false;
  auto flag = meta->find("tovra_model_call");
  return flag != meta->end() && flag->is_boolean() && flag->get<bool>();
}

// Repeated scene warnings merged, in a failed reply's text or in the reply's data.
void tidy_scene_warnings(const std::string& name, json::Value& reply) {
  auto content = reply.find("content");
  if (failed(reply)) {
    if (content == reply.end() || !content->is_array()) return;
    for (auto& item : *content) {
      if (!item.is_object() || !item.contains("text") || !item["text"].is_string()) continue;
      const std::string text = item["text"].get<std::string>();
      std::vector<std::string> lines;
      for (size_t at = 0;;) {
        const size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
      }
      std::vector<std::string> out;
      std::vector<std::string> run;
      auto flush = [&] {
        if (!run.empty()) scene_warnings::collapse_text(run, out);
        run.clear();
      };
      for (const auto& line : lines) {
        if (line.starts_with("- ")) {
          run.push_back(line.substr(2));
          continue;
        }
        flush();
        out.push_back(line);
      }
      flush();
      if (out.size() == lines.size()) continue;
      std::string joined;
      for (size_t i = 0; i < out.size(); ++i) joined += (i ? "\n" : "") + out[i];
      item["text"] = joined;
    }
    return;
  }
  if (auto sc = reply.find("structuredContent"); sc != reply.end() && sc->is_object()) {
    const std::string ordered = reply_order::text_for(name, *sc);
    const std::string plain = json::compact(*sc);
    if (!scene_warnings::walk(*sc)) return;
    const std::string rendered = reply_order::text_for(name, *sc);
    if (content == reply.end() || !content->is_array()) return;
    for (auto& item : *content)
      if (item.is_object() && item.contains("text") && item["text"].is_string() &&
          (item["text"] == ordered || item["text"] == plain))
        item["text"] = rendered;
    return;
  }
  if (content == reply.end() || !content->is_array() || content->empty()) return;
  auto& first = (*content)[0];
  if (!first.is_object() || !first.contains("text") || !first["text"].is_string()) return;
  auto parsed = json::parse(first["text"].get_ref<const std::string&>());
  if (!parsed) return;
  if (scene_warnings::walk(*parsed)) first["text"] = reply_order::text_for(name, *parsed);
}

// The second half: what the chain and the tool noted, written into the reply,
// and the after-call hooks of other subsystems.
json::Value after_call(const McpState& state, const json::Value& params, const std::string& name,
                       const json::Value& args, const dispatch::Session& session, json::Value reply, Carried& carried,
                       dispatch::CallNotes& notes, const Options& options) {
  design_gate::after_call(state, session, name, args, reply);
  note(name, reply, "redraftNote", one(carried.redraft_note));
  auto asset_notes = std::exchange(notes.asset_notes, {});
  if (!failed(reply)) note(name, reply, "assetNote", asset_notes);
  note(name, reply, "revisionNote", one(carried.revision_note));
  note(name, reply, "pathNote", std::exchange(notes.path_notes, {}));
  tidy_scene_warnings(name, reply);
  rebase::remember(state, args);
  if (name == "open_project" && !failed(reply))
    if (auto run_id = string_arg(args, "run_id")) recut::remember_opened(state, *run_id);
  if (carried.inferred) {
    recut::after_call(state, name, args, reply);
    note(name, reply, "filled", carried.fill_notes);
  }
  note(name, reply, "kept", carried.kept);
  note(name, reply, "inputNote", carried.input_notes);
  {
    auto project_id = string_arg(args, "project_id");
    auto clip_id = string_arg(args, "clip_id");
    if (project_id && clip_id)
      note(name, reply, "userEdited", timeline_edit::take_user_edits(state, *project_id, *clip_id));
  }
  note(name, reply, "runStarted", one(carried.run_started));
  note(name, reply, "opened", one(carried.opened));
  check_frames::attach_import_picture(state, name, reply);

  HookTimer timer(name, options.clock);
  using agent_chat::session::NativeJob;
  const bool chat = is_chat(session);
  const bool chat_model = (chat || (session && std::holds_alternative<NativeJob>(session->kind))) && model_call(params);
  if (!session || chat_model) {
    recipe_cards::deliver_early(state, name, args, reply, session);
    timer.lap("recipe_cards");
    const bool for_chat = design_first::for_chat(session, params);
    const bool helped = design_first::helped(session ? session->model : std::string());
    const bool layouts = for_chat ? !picture_layer::current()
                                  : design_first::mcp_like_chat() && design_first::for_external(session, args);
    look_pack::deliver(state, name, args, reply, session, for_chat && !layouts, for_chat && !helped, layouts);
    timer.lap("look_pack");
  }
  if (chat && model_call(params)) {
    design_first::deliver(state, name, args, reply, session->model);
    design_first::deliver_beats(state, name, args, reply, session->model);
    timer.lap("design_first");
  } else if (design_first::for_external(session, args)) {
    design_first::deliver_external(state, name, args, reply);
    if (design_first::mcp_like_chat()) design_first::deliver_beats(state, name, args, reply, std::nullopt);
    timer.lap("design_first_external");
  }
  const bool soft = name == "push_storyboard" || name == "set_scene_camera";
  if (soft && !failed(reply)) {
    auto project_id = arg_or_reply(args, reply, "project_id");
    auto clip_id = arg_or_reply(args, reply, "clip_id");
    if (project_id && clip_id) {
      if (auto conn = project_conn(state, *project_id)) {
        std::vector<std::string> soft_notes;
        for (const auto& m : render::spec::scene_magnification(*conn, *clip_id))
          soft_notes.push_back("scene " + std::to_string(m.ordinal) + " shows " + std::to_string(m.width) + "\u00d7" +
                               std::to_string(m.height) + " source pixels enlarged " + shortest(m.factor) +
                               "\u00d7 (soft): zoom out (framing zoom / camera scale) or use a sharper source");
        note(name, reply, "soft_picture", soft_notes);
        timer.lap("soft_picture");
        if (name == "push_storyboard") {
          note(name, reply, "resolution_note", one(render::spec::clip_resolution_warning(*conn, *clip_id)));
          timer.lap("resolution_note");
        }
      }
    }
  }
  if (name == "push_subtitle_cues" && !failed(reply)) {
    bool help = false;
    bool like_chat = false;
    if (!session && design_first::mcp_like_chat()) {
      help = like_chat = true;
    } else if (design_first::for_chat(session, params)) {
      help = design_first::helped(session->model);
    }
    draft_fill::after_subtitles(state, args, help, like_chat);
    timer.lap("draft_fill");
  }
  layout_slots::note(state, name, args, reply);
  timer.lap("layout_slots");
  look_pack_head::after_tool(state, name, args, reply);
  timer.lap("look_pack_head");
  look_pack::log_outcomes(state, name, args, reply);
  timer.lap("look_pack_outcomes");
  if (session) transport_jpeg::shrink(name, reply);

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

HookTimer::HookTimer(std::string tool, Clock clock)
    : tool_(std::move(tool)), clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)),
      mark_(clock_()) {}

bool HookTimer::lap(std::string_view label) {
  const auto now = clock_();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - mark_).count();
  const bool slow = now - mark_ > std::chrono::milliseconds(500);
  if (slow)
    log::info(kHookTarget, "tool " + tool_ + ": after-call hook " + std::string(label) + " " + std::to_string(ms) +
                               " ms");
  mark_ = clock_();
  return slow;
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
    auto scenes = scene_refs::settle(state, name, args);
    if (scenes.refusal) return refusal(*scenes.refusal);
    notes.insert(notes.end(), scenes.notes.begin(), scenes.notes.end());
    auto comps = comp_refs::settle(state, args);
    if (comps.refusal) return refusal(*comps.refusal);
    notes.insert(notes.end(), comps.notes.begin(), comps.notes.end());
    if (auto refused = chat_has_project(name, args, session)) return refusal(*refused);
    if (auto refused = footage_names(state, name, args, notes)) return refusal(*refused);
    auto filled = call_fixes::fill_from_chat_started(state, session, name, args);
    if (filled.refusal) return refusal(*filled.refusal);
    notes.insert(notes.end(), filled.notes.begin(), filled.notes.end());
    carried.run_started = std::move(filled.started_run);
    preview_revision(state, name, args, notes);
    reviews_running(state, name, args, notes);
    fill_expected_revision(state, name, args, session, notes);
    work_footage(state, name, args, notes);
    idempotency_key(name, args, notes);
  }

  // Opening the run's project when the call needs it.
  auto opened = workflow::auto_open(state, name, args);
  if (opened.refusal) {
    json::Value refused = refusal(*opened.refusal);
    note(name, refused, "runStarted", one(carried.run_started));
    return refused;
  }
  if (opened.note) {
    carried.opened = std::move(opened.note);
    if (auto run_id = string_arg(args, "run_id")) recut::remember_opened(state, *run_id);
  }

  // The chat recut mode's inference.
  if (args.is_object() && session) {
    using namespace agent_chat::session;
    const bool own = std::holds_alternative<ChatAgent>(session->kind) ||
                     std::holds_alternative<DelegateHelper>(session->kind);
    if (own || recut::enabled()) {
      auto inferred = recut::infer(state, name, args);
      if (inferred.refusal) return refusal(*inferred.refusal);
      constexpr std::string_view kInput = "inputNote: ";
      for (auto& n : inferred.notes) {
        if (!n.starts_with(kInput)) {
          carried.fill_notes.push_back(std::move(n));
          continue;
        }
        std::string_view rest = n;
        while (rest.starts_with(kInput)) rest.remove_prefix(kInput.size());
        carried.input_notes.emplace_back(rest);
      }
      carried.inferred = true;
    }
  }

  if (args.is_object()) carried.revision_note = own_revisions::settle(state, session, args);
  if (auto reply = design_gate::check(state, session, name, args)) return std::move(*reply);
  if (auto stripped = design_gate::strip_skip(params)) params = std::move(*stripped);
  const json::Value& working_args = params.contains("arguments") ? params["arguments"] : no_args;

  const auto token = own_revisions::before(state, own_revisions::call_run(state, session, working_args));
  // The tool's side notes start empty for every call: they travel with it.
  dispatch::CallNotes notes;
  carried.redraft_note = wait_for_redraft(name, working_args, options);

  ToolOutcome outcome = call_tool_inner(registry, state, params, session, notes);
  own_revisions::after(state, token);
  if (auto* failure = std::get_if<JsonRpcFailure>(&outcome)) return *failure;
  return after_call(state, params, name, working_args, session, std::move(std::get<json::Value>(outcome)), carried,
                    notes, options);
}

}  // namespace tovra::mcp::chain
