// The commands the front-end knows whose back-end has not landed yet. Each
// reads its arguments exactly as its real command will (so the page learns of
// a wrong call now), then answers NOT_AVAILABLE. Record arguments are read as
// any JSON value until their owner exists. A module that lands moves its rows
// out of here into its own `commands.cpp`.
#include "ipc/not_available.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ipc/registry.hpp"

namespace tovra::ipc {
namespace {

void unavailable(Registry& r, std::string name, Lane lane, std::vector<ArgSpec> args) {
  r.add_listed(name, lane, std::move(args), [name](Context&) -> Result<void> { return fail(not_available(name)); });
}

}  // namespace

AppError not_available(std::string_view command) {
  return AppError::invalid_coded("NOT_AVAILABLE", std::string(command) + " is not available in this version yet");
}

void register_not_available(Registry& r) {
  // Asynchronous: the in-app chat, credits and models.
  unavailable(r, "agent_chat_new", Lane::Async,
              {arg<std::string>("scope"), arg<std::optional<std::string>>("project_id", false)});
  unavailable(r, "agent_chat_switch", Lane::Async, {arg<std::string>("chat_id")});
  unavailable(r, "agent_chat_delete", Lane::Async, {arg<std::string>("chat_id")});
  unavailable(r, "agent_chat_send", Lane::Async,
              {arg<std::string>("chat_id"), arg<std::string>("client_message_id"), arg<std::string>("text"),
               arg<std::optional<std::string>>("tier", false), arg<std::optional<std::string>>("model", false),
               arg<std::optional<std::string>>("effort", false)});
  unavailable(r, "agent_chat_stop", Lane::Async, {arg<std::string>("chat_id")});
  unavailable(r, "agent_chat_resume", Lane::Async, {arg<std::string>("chat_id"), arg<bool>("accept")});
  unavailable(r, "agent_chat_answer", Lane::Async,
              {arg<std::string>("chat_id"), arg<std::string>("ask_id"), arg<json::Any>("answer")});
  unavailable(r, "agent_chat_approve_storyboard", Lane::Async,
              {arg<std::string>("chat_id"), arg<std::string>("ask_id"), arg<std::string>("project_id"),
               arg<std::string>("clip_id"), arg<std::int64_t>("storyboard_revision")});
  unavailable(r, "agent_chat_budget", Lane::Async,
              {arg<std::string>("chat_id"), arg<std::string>("ask_id"), arg<bool>("extend")});
  unavailable(r, "agent_chat_set_tier", Lane::Async, {arg<std::string>("chat_id"), arg<std::string>("tier")});
  unavailable(r, "agent_chat_set_model", Lane::Async, {arg<std::string>("chat_id"), arg<std::string>("model")});
  unavailable(r, "agent_chat_set_effort", Lane::Async, {arg<std::string>("chat_id"), arg<std::string>("effort")});
  unavailable(r, "agent_chat_grant_folder", Lane::Async, {arg<std::string>("chat_id"), arg<std::string>("path")});
  unavailable(r, "agent_chat_pick_folder", Lane::Async,
              {arg<std::string>("chat_id"), arg<std::optional<std::string>>("ask_id", false)});
  unavailable(r, "agent_chat_remove_folder", Lane::Async, {arg<std::string>("chat_id"), arg<std::string>("path")});
  unavailable(r, "agent_models", Lane::Async, {});
  unavailable(r, "agent_motion_models", Lane::Async, {});
  unavailable(r, "credit_balance", Lane::Async, {});
  unavailable(r, "credit_sync", Lane::Async, {});
  unavailable(r, "credit_topup_link", Lane::Async, {});
  unavailable(r, "storyboard_player", Lane::Async, {arg<std::string>("project_id"), arg<std::string>("clip_id")});
  unavailable(r, "edit_storyboard_cuts", Lane::Async,
              {arg<std::string>("projectId"), arg<std::string>("clipId"), arg<std::string>("baseFingerprint"),
               arg<std::vector<json::Any>>("ops")});

  // Asynchronous: media, subtitles, voice and music.
  unavailable(r, "subtitle_studio_load", Lane::Async, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(r, "subtitle_studio_save", Lane::Async,
              {arg<std::string>("projectId"), arg<std::string>("clipId"), arg<json::Any>("document")});
  unavailable(r, "subtitle_studio_align", Lane::Async, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(
      r, "subtitle_studio_preview", Lane::Async,
      {arg<std::string>("projectId"), arg<std::string>("clipId"), arg<std::optional<json::Any>>("document", false)});
  unavailable(r, "subtitle_studio_changed", Lane::Async,
              {arg<std::string>("projectId"), arg<std::string>("clipId"), arg<std::int64_t>("revision")});
  unavailable(r, "subtitle_font_install", Lane::Async, {arg<std::string>("family")});
  unavailable(
      r, "subtitle_burn", Lane::Async,
      {arg<std::string>("projectId"), arg<std::string>("clipId"), arg<std::optional<std::string>>("position", false)});
  unavailable(r, "capcut_export", Lane::Async, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(r, "bgm_preview", Lane::Async, {arg<std::string>("trackId")});
  unavailable(r, "bgm_refresh_catalog", Lane::Async, {});
  unavailable(r, "tts_preview", Lane::Async,
              {arg<std::string>("voiceName"), arg<std::optional<std::string>>("text", false)});
  unavailable(r, "tts_generate_clip", Lane::Async, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(r, "tts_clip_status", Lane::Async, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(r, "clear_clip_voice", Lane::Async, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(r, "change_render_result", Lane::Async,
              {arg<std::string>("projectId"), arg<std::string>("clipId"), arg<bool>("restore")});

  // Asynchronous: previews, imports, agents, settings and looks.
  unavailable(r, "storyboard_scene_preview", Lane::Async,
              {arg<std::string>("projectId"), arg<std::string>("sceneId"), arg<std::optional<bool>>("retry", false)});
  unavailable(r, "concept_preview", Lane::Async,
              {arg<std::string>("projectId"), arg<std::string>("conceptId"), arg<std::string>("aspect"),
               arg<std::optional<std::string>>("sourceId", false), arg<std::optional<bool>>("retry", false),
               arg<std::optional<json::Map<bool>>>("excluded", false)});
  unavailable(r, "ai_start_job", Lane::Async,
              {arg<std::string>("projectId"), arg<std::string>("agentId"), arg<json::Any>("spec")});
  unavailable(r, "detect_agents", Lane::Async, {});
  unavailable(r, "connect_agent", Lane::Async, {arg<std::string>("agentId")});
  unavailable(r, "begin_desktop_connection", Lane::Async, {arg<std::string>("agent")});
  unavailable(r, "desktop_connection_health", Lane::Async, {arg<std::string>("agent")});
  unavailable(r, "set_openrouter_key", Lane::Async, {arg<std::string>("key")});
  unavailable(r, "reset_app_settings", Lane::Async, {});
  unavailable(r, "list_looks", Lane::Async,
              {arg<std::optional<std::string>>("aspect", false), arg<std::optional<std::string>>("layer", false)});
  unavailable(r, "withdraw_community_look", Lane::Async, {arg<std::string>("packId")});

  // Projects, settings and the application.
  unavailable(r, "set_tts_key", Lane::Sync, {arg<std::string>("key")});
  unavailable(r, "clear_tts_key", Lane::Sync, {});

  // The render queue, clips, exports and recovery.
  unavailable(r, "cancel_in_app_render", Lane::Sync, {arg<std::string>("projectId"), arg<std::string>("jobId")});
  unavailable(r, "clip_render_freshness", Lane::Sync, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(r, "recut_if_stale", Lane::Sync, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(r, "create_clip_revision", Lane::Sync,
              {arg<std::string>("projectId"), arg<std::string>("clipId"), arg<std::string>("requestId"),
               arg<std::string>("note"), arg<std::optional<std::string>>("name", false)});
  unavailable(r, "cut_review_load", Lane::Sync, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(r, "cut_review_accept", Lane::Sync,
              {arg<std::string>("projectId"), arg<std::string>("clipId"), arg<std::string>("jobId")});
  unavailable(r, "export_ratios", Lane::Sync,
              {arg<std::string>("projectId"), arg<std::string>("clipId"), arg<std::vector<std::string>>("ratios")});
  unavailable(r, "export_variations", Lane::Sync,
              {arg<std::string>("projectId"), arg<std::string>("clipId"), arg<std::vector<json::Any>>("variants")});
  unavailable(r, "export_variation_readiness", Lane::Sync, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(r, "list_exports", Lane::Sync, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(r, "cancel_export", Lane::Sync,
              {arg<std::string>("projectId"), arg<std::string>("clipId"), arg<std::string>("variant")});
  unavailable(r, "current_subtitled_export", Lane::Sync, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(r, "render_sound_damage", Lane::Sync, {arg<std::string>("projectId"), arg<std::string>("clipId")});

  // Sources, subtitles and sound.
  unavailable(r, "source_tags", Lane::Sync, {arg<std::string>("projectId")});
  unavailable(r, "export_subtitle_srt", Lane::Sync,
              {arg<std::string>("projectId"), arg<std::string>("clipId"), arg<std::string>("variant")});
  unavailable(r, "subtitle_export_srt", Lane::Sync, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(r, "subtitle_review_load", Lane::Sync, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(
      r, "subtitle_review_decide", Lane::Sync,
      {arg<std::string>("projectId"), arg<std::string>("clipId"), arg<std::string>("jobId"), arg<bool>("accept")});
  unavailable(r, "audio_recommendations", Lane::Sync, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(r, "dub_view", Lane::Sync, {arg<std::string>("projectId"), arg<std::string>("clipId")});
  unavailable(r, "bgm_tracks", Lane::Sync, {});
  unavailable(r, "bgm_mix_preview", Lane::Sync,
              {arg<std::string>("projectId"), arg<std::string>("clipId"), arg<std::string>("trackId"),
               arg<double>("offsetDb")});

  // Chats, workflows, AI jobs, models, agents, looks and interface replies.
  unavailable(r, "agent_chat_list", Lane::Sync, {});
  unavailable(r, "agent_chat_open", Lane::Sync,
              {arg<std::string>("scope"), arg<std::optional<std::string>>("project_id", false)});
  unavailable(r, "agent_chat_list_scope", Lane::Sync,
              {arg<std::string>("scope"), arg<std::optional<std::string>>("project_id", false)});
  unavailable(r, "agent_chat_drop_note", Lane::Sync,
              {arg<std::string>("project_id"), arg<std::string>("message"), arg<json::Any>("report")});
  unavailable(r, "set_ai_source", Lane::Sync, {arg<std::string>("source")});
  unavailable(r, "workflow_snapshot", Lane::Sync, {});
  unavailable(r, "motion_jobs_snapshot", Lane::Sync, {arg<std::string>("project_id")});
  unavailable(r, "list_models", Lane::Sync,
              {arg<std::string>("agentId"), arg<std::optional<std::string>>("projectId", false)});
  unavailable(r, "set_default_model", Lane::Sync,
              {arg<std::string>("agentId"), arg<std::optional<std::string>>("model", false)});
  unavailable(r, "set_project_model", Lane::Sync,
              {arg<std::string>("projectId"), arg<std::optional<std::string>>("model", false)});
  unavailable(r, "recommended_models", Lane::Sync, {});
  unavailable(r, "mcp_bootstrap", Lane::Sync, {});
  unavailable(r, "cancel_desktop_connection", Lane::Sync, {arg<std::string>("agent"), arg<std::string>("pairingId")});
  unavailable(r, "get_look_pack_pin", Lane::Sync,
              {arg<std::string>("projectId"), arg<std::optional<std::string>>("clipId", false)});
  unavailable(r, "set_look_pack_pin", Lane::Sync,
              {arg<std::string>("projectId"), arg<std::optional<std::string>>("clipId", false),
               arg<std::optional<std::string>>("packId", false)});
  unavailable(r, "set_transitions_pin", Lane::Sync,
              {arg<std::string>("projectId"), arg<std::optional<std::string>>("clipId", false),
               arg<std::optional<std::vector<std::string>>>("transitions", false)});
  unavailable(r, "app_view_reply", Lane::Sync, {arg<std::string>("requestId"), arg<json::Any>("result")});
  unavailable(r, "navigation_reply", Lane::Sync, {arg<std::string>("requestId"), arg<json::Any>("result")});
  unavailable(r, "qa_ui_reply", Lane::Sync, {arg<std::string>("requestId"), arg<json::Any>("result")});

  // Small commands of the AI-job, chat-preference, workflow and navigation areas.
  unavailable(r, "source_evidence_analysis_state", Lane::Sync, {arg<std::string>("projectId")});
  unavailable(r, "release_unopenable_project", Lane::Sync, {arg<std::string>("projectId")});
  unavailable(r, "agent_chat_history", Lane::Sync,
              {arg<std::string>("chat_id"), arg<std::optional<std::int64_t>>("before_seq", false),
               arg<std::optional<std::int64_t>>("limit", false)});
  unavailable(r, "agent_chat_drop_reference", Lane::Sync,
              {arg<std::string>("project_id"), arg<std::vector<std::string>>("files")});
  unavailable(r, "agent_set_default_pick", Lane::Sync,
              {arg<std::string>("model"), arg<std::optional<std::string>>("effort", false)});
  unavailable(r, "agent_tiers", Lane::Sync, {});
  unavailable(r, "get_ai_source", Lane::Sync, {});
  unavailable(r, "set_motion_model", Lane::Sync, {arg<std::optional<std::string>>("model", false)});
}

}  // namespace tovra::ipc
