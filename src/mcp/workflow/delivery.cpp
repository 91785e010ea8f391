#include "mcp/workflow/delivery.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "bundle/load.hpp"
#include "capcut/draft_document.hpp"
#include "db/project_open.hpp"
#include "db/render_queue.hpp"
#include "db/registry.hpp"
#include "json/codec.hpp"
#include "mcp/workflow/jobs.hpp"
#include "mcp/workflow/views.hpp"
#include "render/render_freshness.hpp"
#include "render/sound_notes.hpp"
#include "render/timing_revision.hpp"
#include "subtitle/studio.hpp"

namespace tovra::mcp::workflow {
namespace {

Result<std::string> required_text(const json::Value& args, const char* key, const char* hint) {
  if (auto v = text_member(args, key)) return *v;
  return fail(AppError::invalid(std::string("missing '") + key + "'" + hint));
}

constexpr const char* kProjectHint = " (create_project or list_projects returns it)";
constexpr const char* kClipHint =
    " (get_project_state lists existing clip ids; on a project with no clip yet, push_storyboard with run_id and no "
    "clip_id makes one, or select_concepts makes one per concept)";

template <class T>
json::Value string_map(const json::Map<T>& m) {
  json::Value out = json::Value::object();
  for (const auto& [k, v] : m) out[k] = v;
  return out;
}

json::Value member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? json::Value(nullptr) : *it;
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

}  // namespace

Result<db::Connection> project_conn(const Host& host, const std::string& project_id) {
  auto entry = TRY(host.control->read([&](db::Connection& c) { return db::control::registry_get(c, project_id); }));
  if (!entry) return fail(AppError::not_found("project " + project_id));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(entry->project_db_path, ec))
    return fail(AppError::not_found("project database missing at " + entry->project_db_path));
  return db::open_project(entry->project_db_path);
}

Result<json::Value> clip_fingerprint(const Host& host, const json::Value& arguments) {
  const std::string project_id = TRY(required_text(arguments, "project_id", kProjectHint));
  const std::string clip_id = TRY(required_text(arguments, "clip_id", kClipHint));
  auto conn = TRY(project_conn(host, project_id));
  auto bundle = TRY(bundle::load(conn, project_id));
  auto state = bundle.clip_states.find(clip_id);
  if (state == bundle.clip_states.end()) return fail(AppError::not_found("clip"));
  const auto& cs = state->second;
  auto subtitles = TRY(conn.query_optional("SELECT studio_document_json FROM subtitle_tracks WHERE clip_id=?1",
                                           [](db::Statement& s) { return s.opt_text(0); }, clip_id));
  const int64_t timing = TRY(render::spec::timing_revision_of(conn, clip_id, false));
  const int64_t timing2 = TRY(render::spec::timing_revision_of(conn, clip_id, true));

  json::Value fp = json::Value::object();
  fp["aspect"] = bundle.clip_aspect(clip_id);
  fp["audioSource"] = bundle.clip_audio_source(clip_id);
  fp["bgm"] = cs.bgm ? json::Value(*cs.bgm) : json::Value(nullptr);
  // A float stays a float (-6.0), so a stored fingerprint reads back equal.
  fp["bgmOffset"] = cs.bgm_offset_db && std::isfinite(*cs.bgm_offset_db) ? json::Value(*cs.bgm_offset_db)
                                                                         : json::Value(nullptr);
  json::Value cues = json::Value::array();
  for (const auto& cue : cs.cues) cues.push_back(json::to_value(cue));
  fp["cues"] = std::move(cues);
  fp["sfx"] = string_map(cs.sfx);
  fp["skipVoiceover"] = cs.skip_voiceover;
  fp["subText"] = string_map(cs.sub_text);
  fp["subtitleOn"] = cs.subtitle_on;
  fp["subtitlePos"] = cs.subtitle_pos;
  fp["subtitles"] = subtitles && *subtitles ? json::Value(**subtitles) : json::Value(nullptr);
  fp["timing"] = timing;
  fp["timing2"] = timing2;
  fp["voice"] = cs.vo ? json::Value(*cs.vo) : json::Value(nullptr);
  return fp;
}

DeliveryKey delivery_key(const json::Value& project, const json::Value& clip) {
  return {text_of(project), text_of(clip)};
}

Result<bool> superseded_master(const Locked& lock, const std::string& job_id) {
  return lock.conn().query_row(
      "SELECT EXISTS(SELECT 1 FROM render_queue j JOIN render_queue l ON l.project_id=j.project_id AND "
      "l.clip_id=j.clip_id WHERE j.job_id=?1 AND j.job_kind='render' AND l.job_kind='render' AND "
      "l.queue_seq>j.queue_seq AND l.state='completed')",
      [](db::Statement& s) { return s.int64(0) != 0; }, job_id);
}

Result<Delivered> delivered_mp4(const Host& host, const std::vector<json::Value>& operations,
                                const json::Value& finish_args, const std::string& project_id,
                                db::Connection& project, const std::vector<std::string>& targets) {
  std::set<DeliveryKey> target_set;
  for (const auto& clip : targets) target_set.insert(delivery_key(project_id, clip));
  const bool targeted = finish_args.is_object() && finish_args.contains("target_clip_ids");
  Delivered out;
  for (const auto& op : operations) {
    if (text_member(op, "status").value_or("") != "succeeded") continue;
    const json::Value output = member(op, "output");
    const auto key = delivery_key(member(output, "projectId"), member(output, "clipId"));
    if (targeted && !target_set.count(key)) continue;
    const auto name = text_member(op, "operation").value_or("");
    if (name == "export_mp4" || name == "export_capcut") {
      json::Value args = json::Value::object();
      args["project_id"] = member(output, "projectId");
      args["clip_id"] = member(output, "clipId");
      auto fp = clip_fingerprint(host, args);
      // A clip deleted since is no longer a target: its export simply does not count.
      if (!fp) {
        if (fp.error().kind() == AppError::Kind::NotFound) continue;
        return fail(fp.error());
      }
      if (!output.is_object() || !output.contains("clipFingerprint") ||
          !json::same_value(*fp, output["clipFingerprint"]))
        continue;
    }
    if (name == "export_mp4") {
      std::vector<std::string> kept;
      TRY(locked(*host.control, [&](const Locked& l) -> Result<void> {
        for (const auto& id : output_job_ids(output))
          if (!TRY(superseded_master(l, id))) kept.push_back(id);
        return {};
      }));
      if (!kept.empty()) {
        for (auto& f : existing_artifacts(*host.control, kept)) out.files.push_back(std::move(f));
        out.clips.insert(key);
      }
    } else if (name == "export_capcut") {
      auto folder = text_member(output, "folder");
      if (!folder) continue;
      std::ifstream in(capcut::draft_document(*folder), std::ios::binary);
      if (!in) continue;
      std::stringstream ss;
      ss << in.rdbuf();
      auto doc = parse(ss.str());
      if (!doc || !doc->is_object()) continue;
      auto tracks = doc->find("tracks");
      auto materials = doc->find("materials");
      if (tracks != doc->end() && tracks->is_array() && !tracks->empty() && materials != doc->end() &&
          materials->is_object())
        out.files.push_back(*folder);
    }
  }
  for (const auto& op : operations) {
    if (text_member(op, "status").value_or("") != "succeeded" ||
        text_member(op, "operation").value_or("") != "enqueue_render")
      continue;
    const json::Value jobs = member(member(op, "output"), "jobs");
    if (!jobs.is_array()) continue;
    for (const auto& job : jobs) {
      auto job_id = text_member(job, "job_id");
      auto clip_id = text_member(job, "clip_id");
      if (!job_id || !clip_id || text_member(job, "job_kind").value_or("") != "render") continue;
      const auto key = delivery_key(member(job, "project_id"), *clip_id);
      if (out.clips.count(key) || !target_set.count(key)) continue;
      auto doc = subtitle::studio::load_for_editor(project, project_id, *clip_id);
      if (!doc) return fail(doc.error());
      if (doc->enabled && std::any_of(doc->cue_texts.begin(), doc->cue_texts.end(),
                                      [](const std::string& t) { return !blank(t); }))
        continue;
      const bool superseded = TRY(locked(*host.control, [&](const Locked& l) { return superseded_master(l, *job_id); }));
      if (superseded) continue;
      for (auto& f : existing_artifacts(*host.control, {*job_id})) out.files.push_back(std::move(f));
      out.clips.insert(key);
    }
  }
  return out;
}

std::vector<std::string> srt_deliverables(const std::vector<json::Value>& operations,
                                          const std::vector<std::string>& targets) {
  std::vector<std::string> out;
  std::set<std::pair<std::string, std::string>> seen;
  for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
    if (text_member(*it, "status").value_or("") != "succeeded" ||
        text_member(*it, "operation").value_or("") != "export_srt")
      continue;
    const json::Value output = member(*it, "output");
    auto clip = text_member(output, "clipId");
    if (!clip || std::find(targets.begin(), targets.end(), *clip) == targets.end()) continue;
    auto path = text_member(output, "path");
    if (!path) continue;
    const std::string variant = text_member(output, "variant").value_or("");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec)) continue;
    if (!seen.insert({*clip, variant}).second) continue;
    out.push_back(*path);
  }
  return out;
}

std::vector<std::string> clips_needing_mp4(const std::vector<std::string>& targets,
                                           const std::vector<std::string>& changed,
                                           const std::set<DeliveryKey>& delivered, const std::string& project_id) {
  std::vector<std::string> out;
  for (const auto& clip : targets)
    if (std::find(changed.begin(), changed.end(), clip) != changed.end() ||
        !delivered.count(delivery_key(project_id, clip)))
      out.push_back(clip);
  return out;
}

}  // namespace tovra::mcp::workflow

namespace tovra::mcp::workflow {

void mark_stale_output(const Host& host, json::Value& record) {
  if (text_member(record, "status").value_or("") != "succeeded") return;
  const auto name = text_member(record, "operation").value_or("");
  const json::Value output = record.contains("output") ? record["output"] : json::Value(nullptr);
  std::optional<std::string> reason;
  if (name == "enqueue_render") {
    const auto ids = output_job_ids(output);
    if (ids.empty()) return;
    auto job = host.control->read([&](db::Connection& c) { return db::control::get_job(c, ids.front()); });
    if (!job || job->state != models::JobState::Completed) return;
    auto listed = host.control->read(
        [&](db::Connection& c) { return db::control::list_clip_jobs(c, job->project_id, job->clip_id, "render"); });
    std::optional<std::string> newest;
    if (listed)
      for (const auto& j : *listed)
        if (j.state == models::JobState::Completed) newest = j.job_id;
    if (newest && *newest != job->job_id) {
      reason = "a newer render of this clip replaced this one";
    } else {
      auto conn = project_conn(host, job->project_id);
      if (!conn) return;
      if (render::spec::render_freshness(*conn, job->clip_id) == "stale")
        reason =
            "the storyboard or audio settings changed after this render: output_relpath is the OLD master and exports "
            "made from it are stale. review_storyboard if needed, then enqueue_render again";
    }
  } else if (name == "export_mp4" || name == "export_capcut") {
    auto project = text_member(output, "projectId");
    auto clip = text_member(output, "clipId");
    if (!project || !clip) return;
    json::Value args = json::Value::object();
    args["project_id"] = *project;
    args["clip_id"] = *clip;
    auto fp = clip_fingerprint(host, args);
    if (!fp) return;
    if (!output.contains("clipFingerprint") || !json::same_value(*fp, output["clipFingerprint"]))
      reason = "the clip changed after this export (storyboard, audio or subtitles): export again from a current render";
  }
  if (!reason) return;
  record["stale"] = true;
  record["stale_reason"] = *reason;
}

}  // namespace tovra::mcp::workflow

namespace tovra::mcp::workflow {

SceneChecks split_scene_checks(const std::vector<std::string>& lines) {
  SceneChecks out;
  for (const auto& line : lines) {
    const auto start = line.find_first_not_of(" \t\r\n\f\v");
    const std::string_view rest = start == std::string::npos ? std::string_view() : std::string_view(line).substr(start);
    if (rest.starts_with("GEN"))
      out.generator.push_back(line);
    else if (rest.starts_with("DUB_AMBIENT_MISSING"))
      out.dub.push_back(line);
    else
      out.findings.push_back(line);
  }
  return out;
}

void mark_sound_damage(const Host& host, json::Value& record) {
  if (text_member(record, "status").value_or("") != "succeeded" ||
      text_member(record, "operation").value_or("") != "enqueue_render")
    return;
  const json::Value output = record.contains("output") ? record["output"] : json::Value(nullptr);
  const auto ids = output_job_ids(output);
  if (ids.empty()) return;
  auto job = host.control->read([&](db::Connection& c) { return db::control::get_job(c, ids.front()); });
  if (!job || job->state != models::JobState::Completed) return;
  auto conn = project_conn(host, job->project_id);
  if (!conn) return;
  if (auto note = render::sound::clip_length_note(*conn, job->clip_id))
    record["lengthNote"] = json::Value{
        {"note", *note},
        {"meaning",
         "the file was kept; its length differs from the storyboard by the frames named. Check the end of the clip "
         "and its subtitles."}};
  const auto checks = split_scene_checks(render::sound::clip_scene_checks(*conn, job->clip_id));
  if (!checks.dub.empty())
    // The separation status belongs to the dub separation, which is not here yet.
    record["dubSound"] = json::Value{
        {"warnings", checks.dub},
        {"lastSeparation", nullptr},
        {"meaning",
         "the render finished; those scenes have no original background sound and the source speech is muted under "
         "the dub"}};
  const auto notes = gen_notes_once(text_member(record, "runId"), job->clip_id, text_member(record, "id"),
                                    checks.generator);
  if (!notes.empty())
    record["motionProjectNotes"] = json::Value{
        {"notes", notes},
        {"meaning",
         "Tovra's generator about the motion project (beats.json and its drafts), not the footage: an unfilled draft "
         "card is never drawn"}};
  if (!checks.findings.empty())
    record["sceneChecks"] = json::Value{
        {"findings", checks.findings},
        {"meaning",
         "measured from each scene's own footage after the render (information, not a refusal): look at those scenes "
         "with get_render_frames scene=N before you call the clip done"}};
  const auto damaged = render::sound::clip_damaged_output(*conn, job->clip_id);
  if (!damaged.empty())
    record["soundDamaged"] = json::Value{
        {"clipSeconds", render::sound::describe_output(damaged)},
        {"note",
         "the source's sound is damaged there, so those seconds play silent; the rest of the sound is untouched "
         "(nothing to fix, no user action)"}};
}

}  // namespace tovra::mcp::workflow
