// The IPC commands the back-end registers: names, lanes and argument types.
// Generated from the command registry; do not edit. Regenerate with
//   build/tovra_commands_ts > ui/src/api/commands.gen.ts

export type Lane = 'sync' | 'async';

export interface CommandArgs {
  agent_chat_answer: {
    chat_id: string;
    ask_id: string;
    answer: unknown;
  };
  agent_chat_approve_storyboard: {
    chat_id: string;
    ask_id: string;
    project_id: string;
    clip_id: string;
    storyboard_revision: number;
  };
  agent_chat_budget: {
    chat_id: string;
    ask_id: string;
    extend: boolean;
  };
  agent_chat_delete: {
    chat_id: string;
  };
  agent_chat_drop_note: {
    project_id: string;
    message: string;
    report: unknown;
  };
  agent_chat_drop_reference: {
    project_id: string;
    files: string[];
  };
  agent_chat_grant_folder: {
    chat_id: string;
    path: string;
  };
  agent_chat_history: {
    chat_id: string;
    before_seq?: number | null;
    limit?: number | null;
  };
  agent_chat_list: Record<string, never>;
  agent_chat_list_scope: {
    scope: string;
    project_id?: string | null;
  };
  agent_chat_new: {
    scope: string;
    project_id?: string | null;
  };
  agent_chat_open: {
    scope: string;
    project_id?: string | null;
  };
  agent_chat_pick_folder: {
    chat_id: string;
    ask_id?: string | null;
  };
  agent_chat_remove_folder: {
    chat_id: string;
    path: string;
  };
  agent_chat_resume: {
    chat_id: string;
    accept: boolean;
  };
  agent_chat_send: {
    chat_id: string;
    client_message_id: string;
    text: string;
    tier?: string | null;
    model?: string | null;
    effort?: string | null;
  };
  agent_chat_set_effort: {
    chat_id: string;
    effort: string;
  };
  agent_chat_set_model: {
    chat_id: string;
    model: string;
  };
  agent_chat_set_tier: {
    chat_id: string;
    tier: string;
  };
  agent_chat_stop: {
    chat_id: string;
  };
  agent_chat_switch: {
    chat_id: string;
  };
  agent_models: Record<string, never>;
  agent_motion_models: Record<string, never>;
  agent_set_default_pick: {
    model: string;
    effort?: string | null;
  };
  agent_tiers: Record<string, never>;
  ai_cancel_job: {
    jobId: string;
  };
  ai_job: {
    jobId: string;
  };
  ai_job_log: {
    jobId: string;
    maxLines?: number | null;
  };
  ai_jobs: {
    projectId: string;
  };
  ai_start_job: {
    projectId: string;
    agentId: string;
    spec: unknown;
  };
  app_update_state: Record<string, never>;
  app_view_reply: {
    requestId: string;
    result: unknown;
  };
  audio_recommendations: {
    projectId: string;
    clipId: string;
  };
  begin_desktop_connection: {
    agent: string;
  };
  bgm_mix_preview: {
    projectId: string;
    clipId: string;
    trackId: string;
    offsetDb: number;
  };
  bgm_preview: {
    trackId: string;
  };
  bgm_refresh_catalog: Record<string, never>;
  bgm_tracks: Record<string, never>;
  cancel_desktop_connection: {
    agent: string;
    pairingId: string;
  };
  cancel_export: {
    projectId: string;
    clipId: string;
    variant: string;
  };
  cancel_in_app_render: {
    projectId: string;
    jobId: string;
  };
  cancel_render: {
    projectId: string;
    clipId: string;
  };
  cancel_workflow_run: {
    runId: string;
  };
  capcut_export: {
    projectId: string;
    clipId: string;
  };
  change_render_result: {
    projectId: string;
    clipId: string;
    restore: boolean;
  };
  clear_clip_voice: {
    projectId: string;
    clipId: string;
  };
  clear_tts_key: Record<string, never>;
  clip_render_freshness: {
    projectId: string;
    clipId: string;
  };
  concept_preview: {
    projectId: string;
    conceptId: string;
    aspect: string;
    sourceId?: string | null;
    retry?: boolean | null;
    excluded?: Record<string, boolean> | null;
  };
  connect_agent: {
    agentId: string;
  };
  copy_dropped_files: {
    paths: string[];
    projectId?: string | null;
    date: string;
  };
  create_clip: {
    projectId: string;
    name: string;
    hook: string;
  };
  create_clip_revision: {
    projectId: string;
    clipId: string;
    requestId: string;
    note: string;
    name?: string | null;
  };
  create_project: {
    name: string;
    brand: string;
    footageFolder: string;
    aspect: string;
    audioSource: string;
  };
  credit_balance: Record<string, never>;
  credit_sync: Record<string, never>;
  credit_topup_link: Record<string, never>;
  current_subtitled_export: {
    projectId: string;
    clipId: string;
  };
  cut_review_accept: {
    projectId: string;
    clipId: string;
    jobId: string;
  };
  cut_review_load: {
    projectId: string;
    clipId: string;
  };
  delete_project: {
    projectId: string;
  };
  desktop_connection_health: {
    agent: string;
  };
  desktop_connections: Record<string, never>;
  detect_agents: Record<string, never>;
  download_speech_models: Record<string, never>;
  dub_view: {
    projectId: string;
    clipId: string;
  };
  edit_source_transcript: {
    projectId: string;
    hash: string;
    segment: string;
    text: string;
  };
  edit_storyboard_cuts: {
    projectId: string;
    clipId: string;
    baseFingerprint: string;
    ops: unknown[];
  };
  enqueue_render: {
    projectId: string;
    clipId: string;
  };
  export_ratios: {
    projectId: string;
    clipId: string;
    ratios: string[];
  };
  export_subtitle_srt: {
    projectId: string;
    clipId: string;
    variant: string;
  };
  export_variation_readiness: {
    projectId: string;
    clipId: string;
  };
  export_variations: {
    projectId: string;
    clipId: string;
    variants: unknown[];
  };
  forget_project: {
    projectId: string;
  };
  get_ai_source: Record<string, never>;
  get_look_pack_pin: {
    projectId: string;
    clipId?: string | null;
  };
  get_settings: Record<string, never>;
  import_cut_spec: {
    projectId: string;
    clipId: string;
    specPath: string;
  };
  inspect_folder: {
    path: string;
  };
  list_exports: {
    projectId: string;
    clipId: string;
  };
  list_looks: {
    aspect?: string | null;
    layer?: string | null;
  };
  list_models: {
    agentId: string;
    projectId?: string | null;
  };
  list_project_queue: {
    projectId: string;
  };
  list_projects: Record<string, never>;
  list_queue: Record<string, never>;
  load_project_bundle: {
    projectId: string;
  };
  mcp_bootstrap: Record<string, never>;
  motion_jobs_snapshot: {
    project_id: string;
  };
  navigation_reply: {
    requestId: string;
    result: unknown;
  };
  open_finished_video: {
    projectId: string;
    path: string;
    reveal: boolean;
  };
  open_project_cmd: {
    projectId: string;
  };
  open_source_notice: Record<string, never>;
  project_brand_look: {
    projectId: string;
  };
  project_brand_voice: {
    projectId: string;
  };
  project_control_ready: {
    requestId: string;
    error?: string | null;
  };
  project_save_version: {
    projectId: string;
  };
  qa_ui_reply: {
    requestId: string;
    result: unknown;
  };
  recommended_models: Record<string, never>;
  recovery_action: {
    operationId: string;
    action: string;
  };
  recovery_tasks: Record<string, never>;
  recut_if_stale: {
    projectId: string;
    clipId: string;
  };
  release_unopenable_project: {
    projectId: string;
  };
  relink_project: {
    projectId: string;
    footageFolder: string;
  };
  rename_project: {
    projectId: string;
    name: string;
  };
  render_sound_damage: {
    projectId: string;
    clipId: string;
  };
  reset_app_settings: Record<string, never>;
  retry_app_update: Record<string, never>;
  retry_render: {
    projectId: string;
    clipId: string;
  };
  save_project_bundle: {
    projectId: string;
    bundle: { id?: string; name?: string; revision?: number; proj?: { folder?: string; salepage?: string; brand?: string; productSource?: string; productText?: string; productFiles?: string[]; brief?: string; mode?: string; template?: string; aspect?: string; audioSource?: string; scanPlan?: string; sheetChecked?: boolean; captions?: Record<string, string>; captionEdited?: Record<string, boolean>; excluded?: Record<string, boolean>; concepts?: string[]; conceptCustom?: Record<string, string>; conceptRounds?: number; dismissedConcepts?: string[]; briefCheck?: unknown | null; }; conceptPool?: Array<{ id?: string; name?: string; hook?: string; mood?: string; look?: string; footageUsed?: number; footageTotal?: number; footageTags?: string[]; plan?: Array<{ no?: number; what?: string; src?: string; footageFile?: string | null; }>; footageBasis?: string; footageMissing?: number; }>; sheetItems?: Array<{ id?: string; sourceKind?: string; kind?: string; meta?: string; relativePath?: string | null; sourceUrl?: string | null; }>; clips?: Array<{ dubLanguage?: string | null; parentClipId?: string | null; revisionNote?: string; id?: string; name?: string; hook?: string; status?: string; pct?: number; failReason?: string | null; conceptId?: string | null; outputRelpath?: string | null; }>; clipStates?: Record<string, { scenes?: Array<{ id?: string; no?: number; title?: string; sketch?: string; vo?: string; why?: string; aiNote?: string; label?: string; src?: string; footageFile?: string | null; footageStartMs?: number | null; footageDurationMs?: number | null; sourceHash?: string | null; frameIds?: string[]; motionSpecJson?: string | null; editableMotionJson?: string | null; framingJson?: string | null; framingSpace?: string | null; motionSpace?: string | null; voice?: string | null; voiceDirection?: string | null; previewRevision?: string; }>; fontDiagnostics?: Array<{ requestedFamily: string; requestedWeight: number; requestedStyle: string; resolution: string; fallbackFamily?: string | null; message: string; }>; sceneApproved?: Record<string, boolean>; sceneNote?: Record<string, string>; sceneFix?: Record<string, { phase?: string; revision?: { vo?: string; why?: string; aiNote?: string; sketch?: string; src?: string; label?: string; footageFile?: string | null; footageStartMs?: number | null; footageDurationMs?: number | null; motionSpecJson?: string | null; editableMotionJson?: string | null; sourceHash?: string | null; frameIds?: string[]; } | null; }>; vo?: string | null; skipVoiceover?: boolean; importedNarration?: { path: string; sourceHash: string; sourceStartMs: number; timelineStartMs: number; durationMs: number; gainDb: number; keepFootage: boolean; } | null; bgm?: string | null; bgmOffsetDb?: number | null; sfx?: Record<string, string>; subtitleOn?: boolean; subtitlePos?: string; subApproved?: Record<string, boolean>; subText?: Record<string, string>; subTries?: Record<string, number>; exported?: string; pumpedAspects?: Record<string, string>; variations?: Array<{ id?: string; hook?: string; tone?: string; status?: string; }>; capcutDraftAt?: string | null; outputFps?: number | null; clipAspect?: string | null; clipAudioSource?: string | null; cues?: Array<{ id?: string; ordinal?: number; startMs?: number; endMs?: number; text?: string; words?: number; approved?: boolean; tries?: number; rejected?: boolean; }>; }>; nav?: { phase: string; step: number; maxStep: number; activeClip?: string | null; clipStep: string; }; queue?: Array<{ jobId?: string; clipId?: string; state?: string; progressBp?: number; stage?: string | null; errorMessage?: string | null; }>; };
    baseRevision?: number | null;
  };
  save_wizard_position: {
    projectId: string;
    uiPhase: string;
    uiSetupStep: number;
    activeClipId?: string | null;
  };
  scan_estimate: {
    folder: string;
  };
  set_ai_source: {
    source: string;
  };
  set_default_model: {
    agentId: string;
    model?: string | null;
  };
  set_look_pack_pin: {
    projectId: string;
    clipId?: string | null;
    packId?: string | null;
  };
  set_motion_concurrency: {
    value: number;
  };
  set_motion_model: {
    model?: string | null;
  };
  set_openrouter_key: {
    key: string;
  };
  set_project_brand_look: {
    projectId: string;
    look: { accent?: string; bg?: string; text?: string; font?: string; fontFile?: string; };
  };
  set_project_brand_voice: {
    projectId: string;
    voice: { spelling_rule?: string; tone?: string; banned?: string; logo_path?: string; };
  };
  set_project_model: {
    projectId: string;
    model?: string | null;
  };
  set_render_concurrency: {
    value: number;
  };
  set_transitions_pin: {
    projectId: string;
    clipId?: string | null;
    transitions?: string[] | null;
  };
  set_tts_key: {
    key: string;
  };
  source_evidence: {
    projectId: string;
  };
  source_evidence_analysis_state: {
    projectId: string;
  };
  source_tags: {
    projectId: string;
  };
  speech_model_status: Record<string, never>;
  storyboard_player: {
    project_id: string;
    clip_id: string;
  };
  storyboard_scene_preview: {
    projectId: string;
    sceneId: string;
    retry?: boolean | null;
  };
  subtitle_burn: {
    projectId: string;
    clipId: string;
    position?: string | null;
  };
  subtitle_export_srt: {
    projectId: string;
    clipId: string;
  };
  subtitle_font_install: {
    family: string;
  };
  subtitle_review_decide: {
    projectId: string;
    clipId: string;
    jobId: string;
    accept: boolean;
  };
  subtitle_review_load: {
    projectId: string;
    clipId: string;
  };
  subtitle_studio_align: {
    projectId: string;
    clipId: string;
  };
  subtitle_studio_changed: {
    projectId: string;
    clipId: string;
    revision: number;
  };
  subtitle_studio_load: {
    projectId: string;
    clipId: string;
  };
  subtitle_studio_preview: {
    projectId: string;
    clipId: string;
    document?: unknown | null;
  };
  subtitle_studio_save: {
    projectId: string;
    clipId: string;
    document: unknown;
  };
  tools_status: Record<string, never>;
  tts_clip_status: {
    projectId: string;
    clipId: string;
  };
  tts_generate_clip: {
    projectId: string;
    clipId: string;
  };
  tts_preview: {
    voiceName: string;
    text?: string | null;
  };
  ui_ready: Record<string, never>;
  withdraw_community_look: {
    packId: string;
  };
  workflow_snapshot: Record<string, never>;
}

export type CommandName = keyof CommandArgs;

export const COMMAND_LANES: { readonly [K in CommandName]: Lane } = {
  agent_chat_answer: 'async',
  agent_chat_approve_storyboard: 'async',
  agent_chat_budget: 'async',
  agent_chat_delete: 'async',
  agent_chat_drop_note: 'sync',
  agent_chat_drop_reference: 'sync',
  agent_chat_grant_folder: 'async',
  agent_chat_history: 'sync',
  agent_chat_list: 'sync',
  agent_chat_list_scope: 'sync',
  agent_chat_new: 'async',
  agent_chat_open: 'sync',
  agent_chat_pick_folder: 'async',
  agent_chat_remove_folder: 'async',
  agent_chat_resume: 'async',
  agent_chat_send: 'async',
  agent_chat_set_effort: 'async',
  agent_chat_set_model: 'async',
  agent_chat_set_tier: 'async',
  agent_chat_stop: 'async',
  agent_chat_switch: 'async',
  agent_models: 'async',
  agent_motion_models: 'async',
  agent_set_default_pick: 'sync',
  agent_tiers: 'sync',
  ai_cancel_job: 'sync',
  ai_job: 'sync',
  ai_job_log: 'sync',
  ai_jobs: 'sync',
  ai_start_job: 'async',
  app_update_state: 'sync',
  app_view_reply: 'sync',
  audio_recommendations: 'sync',
  begin_desktop_connection: 'async',
  bgm_mix_preview: 'sync',
  bgm_preview: 'async',
  bgm_refresh_catalog: 'async',
  bgm_tracks: 'sync',
  cancel_desktop_connection: 'sync',
  cancel_export: 'sync',
  cancel_in_app_render: 'sync',
  cancel_render: 'sync',
  cancel_workflow_run: 'sync',
  capcut_export: 'async',
  change_render_result: 'async',
  clear_clip_voice: 'async',
  clear_tts_key: 'sync',
  clip_render_freshness: 'sync',
  concept_preview: 'async',
  connect_agent: 'async',
  copy_dropped_files: 'async',
  create_clip: 'sync',
  create_clip_revision: 'sync',
  create_project: 'sync',
  credit_balance: 'async',
  credit_sync: 'async',
  credit_topup_link: 'async',
  current_subtitled_export: 'sync',
  cut_review_accept: 'sync',
  cut_review_load: 'sync',
  delete_project: 'sync',
  desktop_connection_health: 'async',
  desktop_connections: 'sync',
  detect_agents: 'async',
  download_speech_models: 'async',
  dub_view: 'sync',
  edit_source_transcript: 'sync',
  edit_storyboard_cuts: 'async',
  enqueue_render: 'sync',
  export_ratios: 'sync',
  export_subtitle_srt: 'sync',
  export_variation_readiness: 'sync',
  export_variations: 'sync',
  forget_project: 'sync',
  get_ai_source: 'sync',
  get_look_pack_pin: 'sync',
  get_settings: 'sync',
  import_cut_spec: 'sync',
  inspect_folder: 'sync',
  list_exports: 'sync',
  list_looks: 'async',
  list_models: 'sync',
  list_project_queue: 'sync',
  list_projects: 'sync',
  list_queue: 'sync',
  load_project_bundle: 'sync',
  mcp_bootstrap: 'sync',
  motion_jobs_snapshot: 'sync',
  navigation_reply: 'sync',
  open_finished_video: 'sync',
  open_project_cmd: 'sync',
  open_source_notice: 'sync',
  project_brand_look: 'sync',
  project_brand_voice: 'sync',
  project_control_ready: 'sync',
  project_save_version: 'sync',
  qa_ui_reply: 'sync',
  recommended_models: 'sync',
  recovery_action: 'sync',
  recovery_tasks: 'sync',
  recut_if_stale: 'sync',
  release_unopenable_project: 'sync',
  relink_project: 'sync',
  rename_project: 'sync',
  render_sound_damage: 'sync',
  reset_app_settings: 'async',
  retry_app_update: 'async',
  retry_render: 'sync',
  save_project_bundle: 'sync',
  save_wizard_position: 'sync',
  scan_estimate: 'sync',
  set_ai_source: 'sync',
  set_default_model: 'sync',
  set_look_pack_pin: 'sync',
  set_motion_concurrency: 'sync',
  set_motion_model: 'sync',
  set_openrouter_key: 'async',
  set_project_brand_look: 'sync',
  set_project_brand_voice: 'sync',
  set_project_model: 'sync',
  set_render_concurrency: 'sync',
  set_transitions_pin: 'sync',
  set_tts_key: 'sync',
  source_evidence: 'sync',
  source_evidence_analysis_state: 'sync',
  source_tags: 'sync',
  speech_model_status: 'async',
  storyboard_player: 'async',
  storyboard_scene_preview: 'async',
  subtitle_burn: 'async',
  subtitle_export_srt: 'sync',
  subtitle_font_install: 'async',
  subtitle_review_decide: 'sync',
  subtitle_review_load: 'sync',
  subtitle_studio_align: 'async',
  subtitle_studio_changed: 'async',
  subtitle_studio_load: 'async',
  subtitle_studio_preview: 'async',
  subtitle_studio_save: 'async',
  tools_status: 'sync',
  tts_clip_status: 'async',
  tts_generate_clip: 'async',
  tts_preview: 'async',
  ui_ready: 'sync',
  withdraw_community_look: 'async',
  workflow_snapshot: 'sync',
};
