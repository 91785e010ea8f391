#include "db/project_migrations.hpp"

// Each entry is frozen once shipped: stored projects move between machines and
// program versions, so a step is never edited, only followed by a new one.
// Rebuilds (a changed check or key) create the new table under a temporary
// name, copy with an explicit column list, drop the old table and rename.

namespace tovra::db::migrations {

namespace {

// "Now" inside the database, in epoch milliseconds, for the storyboard triggers.
#define TOVRA_SQL_NOW "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)"

#define TOVRA_TRIGGER_INSERT                                                                         \
  "CREATE TRIGGER storyboard_accounting_insert AFTER INSERT ON storyboard_scenes\n"                   \
  "BEGIN\n"                                                                                           \
  "  UPDATE clips SET storyboard_changed_at_ms = MAX(1, NEW.updated_at_ms, " TOVRA_SQL_NOW ")\n"      \
  "  WHERE id = NEW.clip_id;\n"                                                                       \
  "END;\n"

#define TOVRA_TRIGGER_DELETE                                                                         \
  "CREATE TRIGGER storyboard_accounting_delete AFTER DELETE ON storyboard_scenes\n"                   \
  "BEGIN\n"                                                                                           \
  "  UPDATE clips SET storyboard_changed_at_ms = MAX(1, " TOVRA_SQL_NOW ")\n"                         \
  "  WHERE id = OLD.clip_id;\n"                                                                       \
  "END;\n"

#define TOVRA_TRIGGER_UPDATE_HEAD                                                                    \
  "CREATE TRIGGER storyboard_accounting_update AFTER UPDATE ON storyboard_scenes\n"                   \
  "WHEN OLD.source_kind IS NOT NEW.source_kind\n"                                                     \
  "  OR OLD.footage_relpath IS NOT NEW.footage_relpath\n"                                             \
  "  OR OLD.title IS NOT NEW.title\n"                                                                 \
  "  OR OLD.sketch IS NOT NEW.sketch\n"                                                               \
  "  OR OLD.voiceover IS NOT NEW.voiceover\n"                                                         \
  "  OR OLD.footage_start_ms IS NOT NEW.footage_start_ms\n"                                           \
  "  OR OLD.footage_duration_ms IS NOT NEW.footage_duration_ms\n"

#define TOVRA_TRIGGER_UPDATE_BODY                                                                    \
  "BEGIN\n"                                                                                           \
  "  UPDATE clips SET storyboard_changed_at_ms = MAX(1, NEW.updated_at_ms, " TOVRA_SQL_NOW ")\n"      \
  "  WHERE id = NEW.clip_id;\n"                                                                       \
  "END;\n"

constexpr const char* kV1 = R"SQL(
CREATE TABLE projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  brand TEXT NOT NULL DEFAULT '',
  salepage_url TEXT,
  production_mode TEXT NOT NULL DEFAULT 'mix' CHECK (production_mode IN ('mix', 'footage', 'motion')),
  template_id TEXT,
  aspect_ratio TEXT NOT NULL DEFAULT '9:16' CHECK (aspect_ratio IN ('9:16', '1:1', '16:9')),
  audio_source TEXT NOT NULL DEFAULT 'app' CHECK (audio_source IN ('app', 'own')),
  scan_plan TEXT NOT NULL DEFAULT 'none' CHECK (scan_plan IN ('none', 'first', 'all')),
  contact_sheet_checked INTEGER NOT NULL DEFAULT 0 CHECK (contact_sheet_checked IN (0, 1)),
  ui_phase TEXT NOT NULL DEFAULT 'setup' CHECK (ui_phase IN ('setup', 'board', 'clip', 'render', 'subtitle', 'export')),
  ui_setup_step INTEGER NOT NULL DEFAULT 1,
  ui_max_setup_step INTEGER NOT NULL DEFAULT 1,
  active_clip_id TEXT,
  concept_custom TEXT NOT NULL DEFAULT '',
  revision INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
) STRICT;

CREATE TABLE contact_sheet_items (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  source_kind TEXT NOT NULL CHECK (source_kind IN ('footage', 'salepage', 'generated')),
  relative_path TEXT,
  source_url TEXT,
  timestamp_ms INTEGER,
  caption TEXT NOT NULL DEFAULT '',
  file_size INTEGER,
  file_mtime_ms INTEGER,
  content_hash TEXT,
  metadata_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(metadata_json)),
  UNIQUE (project_id, ordinal)
) STRICT;

CREATE TABLE concepts (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  name TEXT NOT NULL,
  hook TEXT NOT NULL DEFAULT '',
  mood TEXT,
  visual_direction TEXT,
  selected_rank INTEGER,
  generation_id TEXT NOT NULL DEFAULT '',
  revision INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  UNIQUE (project_id, ordinal)
) STRICT;

CREATE TABLE clips (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  concept_id TEXT REFERENCES concepts(id) ON DELETE SET NULL,
  ordinal INTEGER NOT NULL,
  name TEXT NOT NULL,
  hook TEXT NOT NULL DEFAULT '',
  current_step TEXT NOT NULL DEFAULT 'storyboard'
    CHECK (current_step IN ('storyboard', 'audio', 'render', 'subtitle', 'export', 'done')),
  status TEXT NOT NULL DEFAULT 'draft'
    CHECK (status IN ('draft', 'ready', 'queued', 'rendering', 'blocked', 'failed', 'done')),
  revision INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  UNIQUE (project_id, ordinal)
) STRICT;

CREATE TABLE storyboard_scenes (
  id TEXT PRIMARY KEY,
  clip_id TEXT NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  voiceover TEXT NOT NULL DEFAULT '',
  rationale TEXT NOT NULL DEFAULT '',
  source_kind TEXT NOT NULL DEFAULT 'motion' CHECK (source_kind IN ('footage', 'motion')),
  source_reason TEXT NOT NULL DEFAULT '',
  source_asset_id TEXT,
  motion_spec_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(motion_spec_json)),
  approval_state TEXT NOT NULL DEFAULT 'draft' CHECK (approval_state IN ('draft', 'approved', 'rejected')),
  user_note TEXT NOT NULL DEFAULT '',
  revision INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  UNIQUE (clip_id, ordinal)
) STRICT;

CREATE TABLE clip_audio (
  clip_id TEXT PRIMARY KEY REFERENCES clips(id) ON DELETE CASCADE,
  tts_voice_id TEXT,
  tts_config_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(tts_config_json)),
  bgm_id TEXT,
  bgm_source_url TEXT,
  bgm_license_ref TEXT,
  sfx_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(sfx_json)),
  approval_state TEXT NOT NULL DEFAULT 'draft' CHECK (approval_state IN ('draft', 'approved')),
  revision INTEGER NOT NULL DEFAULT 0,
  updated_at_ms INTEGER NOT NULL
) STRICT;

CREATE TABLE subtitle_tracks (
  clip_id TEXT PRIMARY KEY REFERENCES clips(id) ON DELETE CASCADE,
  enabled INTEGER NOT NULL DEFAULT 1 CHECK (enabled IN (0, 1)),
  position TEXT NOT NULL DEFAULT 'bottom' CHECK (position IN ('top', 'mid', 'bottom')),
  generation_revision INTEGER NOT NULL DEFAULT 0,
  approval_state TEXT NOT NULL DEFAULT 'draft' CHECK (approval_state IN ('draft', 'approved')),
  updated_at_ms INTEGER NOT NULL
) STRICT;

CREATE TABLE subtitle_cues (
  id TEXT PRIMARY KEY,
  clip_id TEXT NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL CHECK (end_ms > start_ms),
  text TEXT NOT NULL,
  word_count INTEGER NOT NULL DEFAULT 0,
  count_algo_version INTEGER NOT NULL DEFAULT 1,
  approval_state TEXT NOT NULL DEFAULT 'draft' CHECK (approval_state IN ('draft', 'approved', 'rejected')),
  ai_retry_count INTEGER NOT NULL DEFAULT 0 CHECK (ai_retry_count BETWEEN 0 AND 3),
  revision INTEGER NOT NULL DEFAULT 0,
  updated_at_ms INTEGER NOT NULL,
  UNIQUE (clip_id, ordinal)
) STRICT;

CREATE TABLE clip_render_state (
  clip_id TEXT NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
  job_kind TEXT NOT NULL DEFAULT 'render',
  current_job_id TEXT,
  status TEXT NOT NULL DEFAULT 'not_queued'
    CHECK (status IN ('not_queued', 'queued', 'running', 'interrupted', 'completed', 'failed', 'canceled')),
  progress_bp INTEGER NOT NULL DEFAULT 0 CHECK (progress_bp BETWEEN 0 AND 10000),
  input_revision INTEGER,
  output_relpath TEXT,
  error_code TEXT,
  error_message TEXT,
  updated_at_ms INTEGER NOT NULL,
  PRIMARY KEY (clip_id, job_kind)
) STRICT;

CREATE TABLE outbox (
  id TEXT PRIMARY KEY,
  event_type TEXT NOT NULL,
  payload_json TEXT NOT NULL CHECK (json_valid(payload_json)),
  created_at_ms INTEGER NOT NULL,
  delivered_at_ms INTEGER
) STRICT;

CREATE INDEX outbox_pending ON outbox (delivered_at_ms, created_at_ms);
)SQL";

// The version-1 column concept_custom is not carried over.
constexpr const char* kV2 = R"SQL(
CREATE TABLE projects_v2 (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  brand TEXT NOT NULL DEFAULT '',
  salepage_url TEXT,
  footage_folder TEXT NOT NULL DEFAULT '',
  product_source TEXT NOT NULL DEFAULT 'link' CHECK (product_source IN ('link', 'text', 'files')),
  product_text TEXT NOT NULL DEFAULT '',
  product_files_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(product_files_json)),
  brief TEXT NOT NULL DEFAULT '',
  production_mode TEXT NOT NULL DEFAULT 'mix' CHECK (production_mode IN ('mix', 'footage', 'motion')),
  template_id TEXT,
  aspect_ratio TEXT NOT NULL DEFAULT '9:16' CHECK (aspect_ratio IN ('9:16', '1:1', '16:9')),
  audio_source TEXT NOT NULL DEFAULT 'app' CHECK (audio_source IN ('app', 'own')),
  scan_plan TEXT NOT NULL DEFAULT 'none' CHECK (scan_plan IN ('none', 'first', 'all', 'skip')),
  contact_sheet_checked INTEGER NOT NULL DEFAULT 0 CHECK (contact_sheet_checked IN (0, 1)),
  concept_rounds INTEGER NOT NULL DEFAULT 1,
  ui_phase TEXT NOT NULL DEFAULT 'setup'
    CHECK (ui_phase IN ('setup', 'board', 'clip', 'render', 'result', 'subtitle', 'export')),
  ui_setup_step INTEGER NOT NULL DEFAULT 1,
  ui_max_setup_step INTEGER NOT NULL DEFAULT 1,
  active_clip_id TEXT,
  ui_clip_step TEXT NOT NULL DEFAULT 'storyboard' CHECK (ui_clip_step IN ('storyboard', 'audio')),
  revision INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
) STRICT;

INSERT INTO projects_v2 (id, name, brand, salepage_url, production_mode, template_id, aspect_ratio, audio_source,
                         scan_plan, contact_sheet_checked, ui_phase, ui_setup_step, ui_max_setup_step,
                         active_clip_id, revision, created_at_ms, updated_at_ms)
SELECT id, name, brand, salepage_url, production_mode, template_id, aspect_ratio, audio_source,
       scan_plan, contact_sheet_checked, ui_phase, ui_setup_step, ui_max_setup_step,
       active_clip_id, revision, created_at_ms, updated_at_ms
FROM projects;

DROP TABLE projects;
ALTER TABLE projects_v2 RENAME TO projects;

ALTER TABLE contact_sheet_items ADD COLUMN media_kind TEXT NOT NULL DEFAULT 'video' CHECK (media_kind IN ('video', 'image'));
ALTER TABLE contact_sheet_items ADD COLUMN meta_line TEXT NOT NULL DEFAULT '';
ALTER TABLE contact_sheet_items ADD COLUMN user_edited INTEGER NOT NULL DEFAULT 0 CHECK (user_edited IN (0, 1));
ALTER TABLE contact_sheet_items ADD COLUMN excluded INTEGER NOT NULL DEFAULT 0 CHECK (excluded IN (0, 1));

ALTER TABLE concepts ADD COLUMN custom_hook TEXT NOT NULL DEFAULT '';
ALTER TABLE concepts ADD COLUMN footage_used INTEGER NOT NULL DEFAULT 0;
ALTER TABLE concepts ADD COLUMN footage_total INTEGER NOT NULL DEFAULT 0;
ALTER TABLE concepts ADD COLUMN footage_tags_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(footage_tags_json));

ALTER TABLE storyboard_scenes ADD COLUMN sketch TEXT NOT NULL DEFAULT '';
ALTER TABLE storyboard_scenes ADD COLUMN ai_note TEXT NOT NULL DEFAULT '';
ALTER TABLE storyboard_scenes ADD COLUMN source_label TEXT NOT NULL DEFAULT '';
ALTER TABLE storyboard_scenes ADD COLUMN fix_phase TEXT NOT NULL DEFAULT 'idle' CHECK (fix_phase IN ('idle', 'fixing', 'review', 'applied'));
ALTER TABLE storyboard_scenes ADD COLUMN fix_revision_json TEXT CHECK (fix_revision_json IS NULL OR json_valid(fix_revision_json));

ALTER TABLE clips ADD COLUMN on_board INTEGER NOT NULL DEFAULT 1 CHECK (on_board IN (0, 1));

CREATE TABLE clip_export_state (
  clip_id TEXT PRIMARY KEY REFERENCES clips(id) ON DELETE CASCADE,
  exported_kind TEXT NOT NULL DEFAULT 'none' CHECK (exported_kind IN ('none', 'capcut', 'mp4')),
  capcut_draft_at TEXT,
  pumped_aspects_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(pumped_aspects_json)),
  variations_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(variations_json)),
  updated_at_ms INTEGER NOT NULL
) STRICT;
)SQL";

constexpr const char* kV3 = R"SQL(
ALTER TABLE storyboard_scenes ADD COLUMN footage_relpath TEXT;
ALTER TABLE storyboard_scenes ADD COLUMN footage_start_ms INTEGER;
ALTER TABLE storyboard_scenes ADD COLUMN footage_duration_ms INTEGER;
)SQL";

constexpr const char* kV4 = R"SQL(
ALTER TABLE storyboard_scenes ADD COLUMN vo_relpath TEXT;
ALTER TABLE storyboard_scenes ADD COLUMN vo_duration_ms INTEGER;
ALTER TABLE storyboard_scenes ADD COLUMN vo_voice_id TEXT;
ALTER TABLE storyboard_scenes ADD COLUMN vo_generated_at_ms INTEGER;
ALTER TABLE clip_audio ADD COLUMN vo_total_ms INTEGER;
ALTER TABLE clip_audio ADD COLUMN vo_generated_at_ms INTEGER;
ALTER TABLE clip_audio ADD COLUMN vo_model TEXT;
)SQL";

constexpr const char* kV5 = R"SQL(
ALTER TABLE projects ADD COLUMN brand_accent TEXT NOT NULL DEFAULT '';
ALTER TABLE projects ADD COLUMN brand_bg TEXT NOT NULL DEFAULT '';
ALTER TABLE projects ADD COLUMN brand_text TEXT NOT NULL DEFAULT '';
ALTER TABLE projects ADD COLUMN brand_font TEXT NOT NULL DEFAULT '';
ALTER TABLE projects ADD COLUMN brand_font_file TEXT NOT NULL DEFAULT '';
)SQL";

constexpr const char* kV6 = R"SQL(
ALTER TABLE projects ADD COLUMN brand_spelling_rule TEXT NOT NULL DEFAULT '';
ALTER TABLE projects ADD COLUMN brand_tone TEXT NOT NULL DEFAULT '';
ALTER TABLE projects ADD COLUMN brand_banned TEXT NOT NULL DEFAULT '';
ALTER TABLE projects ADD COLUMN brand_logo_path TEXT NOT NULL DEFAULT '';
)SQL";

constexpr const char* kV7 = "ALTER TABLE projects ADD COLUMN ai_model TEXT;";

constexpr const char* kV8 = R"SQL(
CREATE TABLE scene_source_evidence (
  scene_id TEXT PRIMARY KEY REFERENCES storyboard_scenes(id) ON DELETE CASCADE,
  source_hash TEXT NOT NULL,
  frame_ids_json TEXT NOT NULL DEFAULT '[]',
  start_ms INTEGER NOT NULL CHECK (start_ms >= 0),
  end_ms INTEGER NOT NULL CHECK (end_ms > start_ms)
);
)SQL";

constexpr const char* kV9 =
    "ALTER TABLE concepts ADD COLUMN plan_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(plan_json));";

// The update trigger of this version does not yet watch motion_spec_json.
constexpr const char* kV10 =
    "ALTER TABLE clips ADD COLUMN storyboard_changed_at_ms INTEGER NOT NULL DEFAULT 0;\n"
    "UPDATE clips SET storyboard_changed_at_ms = COALESCE(\n"
    "  (SELECT MAX(s.updated_at_ms) FROM storyboard_scenes s WHERE s.clip_id = clips.id), 0);\n"
    TOVRA_TRIGGER_INSERT
    TOVRA_TRIGGER_UPDATE_HEAD
    TOVRA_TRIGGER_UPDATE_BODY
    TOVRA_TRIGGER_DELETE;

constexpr const char* kV11 =
    R"SQL(
CREATE TABLE storyboard_scenes_mixed (
  id TEXT PRIMARY KEY,
  clip_id TEXT NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  voiceover TEXT NOT NULL DEFAULT '',
  rationale TEXT NOT NULL DEFAULT '',
  source_kind TEXT NOT NULL DEFAULT 'motion' CHECK (source_kind IN ('footage', 'motion', 'mixed')),
  source_reason TEXT NOT NULL DEFAULT '',
  source_asset_id TEXT,
  motion_spec_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(motion_spec_json)),
  approval_state TEXT NOT NULL DEFAULT 'draft' CHECK (approval_state IN ('draft', 'approved', 'rejected')),
  user_note TEXT NOT NULL DEFAULT '',
  revision INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  sketch TEXT NOT NULL DEFAULT '',
  ai_note TEXT NOT NULL DEFAULT '',
  source_label TEXT NOT NULL DEFAULT '',
  fix_phase TEXT NOT NULL DEFAULT 'idle' CHECK (fix_phase IN ('idle', 'fixing', 'review', 'applied')),
  fix_revision_json TEXT CHECK (fix_revision_json IS NULL OR json_valid(fix_revision_json)),
  footage_relpath TEXT,
  footage_start_ms INTEGER,
  footage_duration_ms INTEGER,
  vo_relpath TEXT,
  vo_duration_ms INTEGER,
  vo_voice_id TEXT,
  vo_generated_at_ms INTEGER,
  UNIQUE (clip_id, ordinal)
) STRICT;

INSERT INTO storyboard_scenes_mixed (id, clip_id, ordinal, title, voiceover, rationale, source_kind, source_reason,
  source_asset_id, motion_spec_json, approval_state, user_note, revision, created_at_ms, updated_at_ms, sketch,
  ai_note, source_label, fix_phase, fix_revision_json, footage_relpath, footage_start_ms, footage_duration_ms,
  vo_relpath, vo_duration_ms, vo_voice_id, vo_generated_at_ms)
SELECT id, clip_id, ordinal, title, voiceover, rationale, source_kind, source_reason,
  source_asset_id, motion_spec_json, approval_state, user_note, revision, created_at_ms, updated_at_ms, sketch,
  ai_note, source_label, fix_phase, fix_revision_json, footage_relpath, footage_start_ms, footage_duration_ms,
  vo_relpath, vo_duration_ms, vo_voice_id, vo_generated_at_ms
FROM storyboard_scenes;

DROP TABLE storyboard_scenes;
ALTER TABLE storyboard_scenes_mixed RENAME TO storyboard_scenes;
)SQL" TOVRA_TRIGGER_INSERT TOVRA_TRIGGER_UPDATE_HEAD
    "  OR OLD.motion_spec_json IS NOT NEW.motion_spec_json\n" TOVRA_TRIGGER_UPDATE_BODY TOVRA_TRIGGER_DELETE;

constexpr const char* kV12 = "ALTER TABLE clip_audio ADD COLUMN bgm_offset_db REAL NOT NULL DEFAULT -16;";

constexpr const char* kV13 = R"SQL(
ALTER TABLE subtitle_tracks ADD COLUMN studio_document_json TEXT CHECK (studio_document_json IS NULL OR json_valid(studio_document_json));
ALTER TABLE subtitle_tracks ADD COLUMN studio_revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE subtitle_tracks ADD COLUMN studio_sync_hash TEXT NOT NULL DEFAULT '';
ALTER TABLE subtitle_tracks ADD COLUMN timeline_mode TEXT NOT NULL DEFAULT 'storyboard' CHECK (timeline_mode IN ('storyboard', 'final'));
)SQL";

constexpr const char* kV14 =
    "ALTER TABLE clip_audio ADD COLUMN skip_voiceover INTEGER NOT NULL DEFAULT 0 CHECK (skip_voiceover IN (0, 1));";

constexpr const char* kV15 = "ALTER TABLE projects ADD COLUMN dismissed_concepts_json TEXT NOT NULL DEFAULT '[]';";

// removed_render_states copies clip_render_state's columns, types only, no constraint.
constexpr const char* kV16 = R"SQL(
CREATE TABLE removed_render_results (
  clip_id TEXT PRIMARY KEY REFERENCES clips(id) ON DELETE CASCADE,
  original_path TEXT NOT NULL,
  archived_path TEXT NOT NULL,
  clip_status TEXT NOT NULL,
  clip_step TEXT NOT NULL,
  deleted_revision INTEGER NOT NULL
);
CREATE TABLE removed_render_states AS SELECT * FROM clip_render_state WHERE 0;
)SQL";

constexpr const char* kV17 = R"SQL(
CREATE TABLE subtitle_reviews (
  job_id TEXT PRIMARY KEY,
  clip_id TEXT NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
  base_json TEXT NOT NULL,
  evidence_json TEXT NOT NULL,
  proposal_json TEXT,
  summary TEXT NOT NULL DEFAULT '',
  render_revision INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'working' CHECK (state IN ('working', 'pending', 'accepted', 'discarded')),
  created_at_ms INTEGER NOT NULL
) STRICT;
CREATE INDEX subtitle_reviews_clip ON subtitle_reviews (clip_id, created_at_ms);
)SQL";

constexpr const char* kV18 = R"SQL(
CREATE TABLE cut_reviews (
  job_id TEXT PRIMARY KEY,
  clip_id TEXT NOT NULL,
  base_json TEXT NOT NULL,
  proposal_json TEXT,
  summary TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL
);
CREATE TABLE cut_review_evidence (
  job_id TEXT NOT NULL,
  scene_id TEXT NOT NULL,
  PRIMARY KEY (job_id, scene_id)
);
)SQL";

constexpr const char* kV19 = R"SQL(
ALTER TABLE clips ADD COLUMN parent_clip_id TEXT;
ALTER TABLE clips ADD COLUMN revision_note TEXT NOT NULL DEFAULT '';
)SQL";

constexpr const char* kV20 =
    "ALTER TABLE storyboard_scenes ADD COLUMN editable_motion_json TEXT "
    "CHECK (editable_motion_json IS NULL OR json_valid(editable_motion_json));";

constexpr const char* kV21 = "ALTER TABLE clip_audio ADD COLUMN imported_narration_json TEXT;";

constexpr const char* kV22 = R"SQL(
CREATE TABLE contact_sheet_items_v2 (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  source_kind TEXT NOT NULL CHECK (source_kind IN ('footage', 'salepage', 'generated')),
  relative_path TEXT,
  source_url TEXT,
  timestamp_ms INTEGER,
  caption TEXT NOT NULL DEFAULT '',
  file_size INTEGER,
  file_mtime_ms INTEGER,
  content_hash TEXT,
  metadata_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(metadata_json)),
  media_kind TEXT NOT NULL DEFAULT 'video' CHECK (media_kind IN ('video', 'image', 'audio')),
  meta_line TEXT NOT NULL DEFAULT '',
  user_edited INTEGER NOT NULL DEFAULT 0 CHECK (user_edited IN (0, 1)),
  excluded INTEGER NOT NULL DEFAULT 0 CHECK (excluded IN (0, 1)),
  UNIQUE (project_id, ordinal)
) STRICT;

INSERT INTO contact_sheet_items_v2 (id, project_id, ordinal, source_kind, relative_path, source_url, timestamp_ms,
  caption, file_size, file_mtime_ms, content_hash, metadata_json, media_kind, meta_line, user_edited, excluded)
SELECT id, project_id, ordinal, source_kind, relative_path, source_url, timestamp_ms,
  caption, file_size, file_mtime_ms, content_hash, metadata_json, media_kind, meta_line, user_edited, excluded
FROM contact_sheet_items;

DROP TABLE contact_sheet_items;
ALTER TABLE contact_sheet_items_v2 RENAME TO contact_sheet_items;
)SQL";

constexpr const char* kV23 =
    "ALTER TABLE clip_export_state ADD COLUMN output_fps INTEGER CHECK (output_fps IS NULL OR output_fps IN (25, 30));";

constexpr const char* kV24 = R"SQL(
CREATE TABLE projects_v24 (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  brand TEXT NOT NULL DEFAULT '',
  salepage_url TEXT,
  footage_folder TEXT NOT NULL DEFAULT '',
  product_source TEXT NOT NULL DEFAULT 'link' CHECK (product_source IN ('link', 'text', 'files')),
  product_text TEXT NOT NULL DEFAULT '',
  product_files_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(product_files_json)),
  brief TEXT NOT NULL DEFAULT '',
  production_mode TEXT NOT NULL DEFAULT 'mix' CHECK (production_mode IN ('mix', 'footage', 'motion')),
  template_id TEXT,
  aspect_ratio TEXT NOT NULL DEFAULT '9:16' CHECK (length(aspect_ratio) > 0),
  audio_source TEXT NOT NULL DEFAULT 'app' CHECK (audio_source IN ('app', 'own')),
  scan_plan TEXT NOT NULL DEFAULT 'none' CHECK (scan_plan IN ('none', 'first', 'all', 'skip')),
  contact_sheet_checked INTEGER NOT NULL DEFAULT 0 CHECK (contact_sheet_checked IN (0, 1)),
  concept_rounds INTEGER NOT NULL DEFAULT 1,
  ui_phase TEXT NOT NULL DEFAULT 'setup'
    CHECK (ui_phase IN ('setup', 'board', 'clip', 'render', 'result', 'subtitle', 'export')),
  ui_setup_step INTEGER NOT NULL DEFAULT 1,
  ui_max_setup_step INTEGER NOT NULL DEFAULT 1,
  active_clip_id TEXT,
  ui_clip_step TEXT NOT NULL DEFAULT 'storyboard' CHECK (ui_clip_step IN ('storyboard', 'audio')),
  revision INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  brand_accent TEXT NOT NULL DEFAULT '',
  brand_bg TEXT NOT NULL DEFAULT '',
  brand_text TEXT NOT NULL DEFAULT '',
  brand_font TEXT NOT NULL DEFAULT '',
  brand_font_file TEXT NOT NULL DEFAULT '',
  brand_spelling_rule TEXT NOT NULL DEFAULT '',
  brand_tone TEXT NOT NULL DEFAULT '',
  brand_banned TEXT NOT NULL DEFAULT '',
  brand_logo_path TEXT NOT NULL DEFAULT '',
  ai_model TEXT,
  dismissed_concepts_json TEXT NOT NULL DEFAULT '[]'
) STRICT;

INSERT INTO projects_v24 (id, name, brand, salepage_url, footage_folder, product_source, product_text,
  product_files_json, brief, production_mode, template_id, aspect_ratio, audio_source, scan_plan,
  contact_sheet_checked, concept_rounds, ui_phase, ui_setup_step, ui_max_setup_step, active_clip_id, ui_clip_step,
  revision, created_at_ms, updated_at_ms, brand_accent, brand_bg, brand_text, brand_font, brand_font_file,
  brand_spelling_rule, brand_tone, brand_banned, brand_logo_path, ai_model, dismissed_concepts_json)
SELECT id, name, brand, salepage_url, footage_folder, product_source, product_text,
  product_files_json, brief, production_mode, template_id, aspect_ratio, audio_source, scan_plan,
  contact_sheet_checked, concept_rounds, ui_phase, ui_setup_step, ui_max_setup_step, active_clip_id, ui_clip_step,
  revision, created_at_ms, updated_at_ms, brand_accent, brand_bg, brand_text, brand_font, brand_font_file,
  brand_spelling_rule, brand_tone, brand_banned, brand_logo_path, ai_model, dismissed_concepts_json
FROM projects;

DROP TABLE projects;
ALTER TABLE projects_v24 RENAME TO projects;
)SQL";

constexpr const char* kV25 = R"SQL(
CREATE TABLE IF NOT EXISTS contact_sheet_page_notes (
  item_id TEXT PRIMARY KEY REFERENCES contact_sheet_items(id) ON DELETE CASCADE,
  notes_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(notes_json)),
  updated_at_ms INTEGER NOT NULL
) STRICT;
)SQL";

constexpr const char* kV26 = R"SQL(
CREATE TABLE IF NOT EXISTS project_brief_check (
  project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
  check_json TEXT NOT NULL CHECK (json_valid(check_json)),
  updated_at_ms INTEGER NOT NULL
) STRICT;
)SQL";

constexpr const char* kV27 =
    "ALTER TABLE storyboard_scenes ADD COLUMN voice_mode TEXT "
    "CHECK (voice_mode IS NULL OR voice_mode IN ('tts', 'footage', 'none'));";

constexpr const char* kV28 = R"SQL(
CREATE TABLE subtitle_cues_new (
  id TEXT NOT NULL,
  clip_id TEXT NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL CHECK (end_ms > start_ms),
  text TEXT NOT NULL,
  word_count INTEGER NOT NULL DEFAULT 0,
  count_algo_version INTEGER NOT NULL DEFAULT 1,
  approval_state TEXT NOT NULL DEFAULT 'draft' CHECK (approval_state IN ('draft', 'approved', 'rejected')),
  ai_retry_count INTEGER NOT NULL DEFAULT 0 CHECK (ai_retry_count BETWEEN 0 AND 3),
  revision INTEGER NOT NULL DEFAULT 0,
  updated_at_ms INTEGER NOT NULL,
  PRIMARY KEY (clip_id, id),
  UNIQUE (clip_id, ordinal)
) STRICT;

INSERT INTO subtitle_cues_new (id, clip_id, ordinal, start_ms, end_ms, text, word_count, count_algo_version,
  approval_state, ai_retry_count, revision, updated_at_ms)
SELECT id, clip_id, ordinal, start_ms, end_ms, text, word_count, count_algo_version,
  approval_state, ai_retry_count, revision, updated_at_ms
FROM subtitle_cues;

DROP TABLE subtitle_cues;
ALTER TABLE subtitle_cues_new RENAME TO subtitle_cues;
)SQL";

// CASE keeps json_type away from documents that are not valid JSON.
constexpr const char* kV29 = R"SQL(
ALTER TABLE subtitle_tracks ADD COLUMN kept_style_json TEXT;
UPDATE subtitle_tracks SET kept_style_json =
  CASE WHEN json_valid(studio_document_json) THEN
    CASE WHEN json_type(studio_document_json, '$.style') = 'object'
         THEN json_extract(studio_document_json, '$.style') END
  END;
)SQL";

constexpr const char* kV30 = "ALTER TABLE storyboard_scenes ADD COLUMN voice_direction TEXT;";

constexpr const char* kV31 = R"SQL(
ALTER TABLE clips ADD COLUMN dub_language TEXT CHECK (dub_language IS NULL OR dub_language IN ('th', 'en', 'ja', 'ko', 'zh'));
ALTER TABLE clips ADD COLUMN dub_cast_confirmed_json TEXT;
)SQL";

constexpr const char* kV32 = R"SQL(
CREATE TABLE dub_characters (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  gender TEXT,
  profile TEXT,
  created_at_ms INTEGER NOT NULL
);
CREATE TABLE dub_cast_voices (
  character_id TEXT NOT NULL REFERENCES dub_characters(id),
  language TEXT NOT NULL,
  voice_id TEXT NOT NULL,
  reference_line_id TEXT,
  PRIMARY KEY (character_id, language)
);
)SQL";

constexpr const char* kV33 = R"SQL(
CREATE TABLE dub_lines (
  clip_id TEXT NOT NULL,
  id TEXT NOT NULL,
  ordinal INTEGER NOT NULL,
  src_start_ms INTEGER NOT NULL,
  src_end_ms INTEGER NOT NULL,
  speech_start_ms INTEGER,
  character_id TEXT NOT NULL,
  source_text TEXT,
  text TEXT NOT NULL,
  speak_as TEXT,
  delivery TEXT NOT NULL CHECK (delivery IN ('normal', 'whisper')),
  direction TEXT,
  vo_relpath TEXT,
  vo_duration_ms INTEGER,
  placed_start_ms INTEGER,
  gain_db REAL,
  lufs REAL,
  PRIMARY KEY (clip_id, id),
  UNIQUE (clip_id, ordinal)
);
)SQL";

constexpr const char* kV34 = R"SQL(
ALTER TABLE dub_lines ADD COLUMN duck_db REAL NOT NULL DEFAULT 0;
CREATE TABLE dub_stems (
  clip_id TEXT NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  source_relpath TEXT NOT NULL,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  vocals_relpath TEXT NOT NULL,
  ambient_relpath TEXT NOT NULL,
  PRIMARY KEY (clip_id, ordinal)
);
)SQL";

constexpr const char* kV35 = R"SQL(
CREATE TABLE motion_jobs (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  clip_id TEXT NOT NULL,
  scene_id TEXT NOT NULL REFERENCES storyboard_scenes(id) ON DELETE CASCADE,
  parent_chat_id TEXT NOT NULL,
  parent_task_id TEXT NOT NULL,
  parent_run_id TEXT NOT NULL,
  control_generation INTEGER NOT NULL,
  contract_revision INTEGER NOT NULL,
  contract_hash TEXT NOT NULL,
  contract_json TEXT NOT NULL CHECK (json_valid(contract_json)),
  state TEXT NOT NULL CHECK (state IN ('queued', 'generating', 'rendering', 'reviewing', 'revising', 'ready',
                                       'failed', 'cancelled', 'needs_attention', 'superseded', 'published')),
  latest_candidate_id TEXT,
  accepted_candidate_id TEXT,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
) STRICT;

CREATE UNIQUE INDEX motion_one_active_parent ON motion_jobs (parent_task_id)
  WHERE state IN ('queued', 'generating', 'rendering', 'reviewing', 'revising', 'ready');

CREATE TABLE motion_candidates (
  id TEXT PRIMARY KEY,
  job_id TEXT NOT NULL REFERENCES motion_jobs(id) ON DELETE CASCADE,
  contract_revision INTEGER NOT NULL,
  contract_hash TEXT NOT NULL,
  source_hash TEXT NOT NULL,
  composition_json TEXT NOT NULL CHECK (json_valid(composition_json)),
  notes TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL
) STRICT;

CREATE TABLE motion_evidence (
  id TEXT PRIMARY KEY,
  candidate_id TEXT NOT NULL REFERENCES motion_candidates(id) ON DELETE CASCADE,
  manifest_json TEXT NOT NULL CHECK (json_valid(manifest_json)),
  created_at_ms INTEGER NOT NULL
) STRICT;

CREATE TABLE motion_reviews (
  attempt_id TEXT PRIMARY KEY,
  job_id TEXT NOT NULL REFERENCES motion_jobs(id) ON DELETE CASCADE,
  candidate_id TEXT NOT NULL REFERENCES motion_candidates(id),
  evidence_id TEXT NOT NULL REFERENCES motion_evidence(id),
  request_hash TEXT NOT NULL,
  receipt_json TEXT NOT NULL CHECK (json_valid(receipt_json)),
  outcome TEXT NOT NULL CHECK (outcome IN ('prepared', 'completed', 'failed', 'unknown')),
  actual_model TEXT,
  critique_json TEXT CHECK (critique_json IS NULL OR json_valid(critique_json)),
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
) STRICT;

CREATE TABLE motion_publication_outbox (
  id TEXT PRIMARY KEY,
  job_id TEXT NOT NULL REFERENCES motion_jobs(id),
  payload_json TEXT NOT NULL CHECK (json_valid(payload_json)),
  created_at_ms INTEGER NOT NULL
) STRICT;
)SQL";

constexpr const char* kV36 =
    "ALTER TABLE storyboard_scenes ADD COLUMN cutout_json TEXT CHECK (cutout_json IS NULL OR json_valid(cutout_json));";

constexpr const char* kV37 = R"SQL(
CREATE TABLE IF NOT EXISTS clip_design_systems (
  clip_id TEXT PRIMARY KEY REFERENCES clips(id) ON DELETE CASCADE,
  summary TEXT NOT NULL,
  fonts_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(fonts_json)),
  source_scene_no INTEGER,
  design_job_id TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
) STRICT;
)SQL";

constexpr const char* kV38 = R"SQL(
CREATE TABLE IF NOT EXISTS clip_import_cuts (
  clip_id TEXT PRIMARY KEY REFERENCES clips(id) ON DELETE CASCADE,
  source_relpath TEXT NOT NULL,
  source_hash TEXT NOT NULL,
  cut_points_json TEXT NOT NULL CHECK (json_valid(cut_points_json)),
  created_at_ms INTEGER NOT NULL
) STRICT;
)SQL";

constexpr const char* kV39 = R"SQL(
DROP INDEX IF EXISTS motion_one_active_parent;
CREATE UNIQUE INDEX IF NOT EXISTS motion_one_active_scene ON motion_jobs (parent_task_id, scene_id)
  WHERE state IN ('queued', 'generating', 'rendering', 'reviewing', 'revising', 'ready');
ALTER TABLE motion_jobs ADD COLUMN started_at_ms INTEGER;
ALTER TABLE motion_jobs ADD COLUMN interrupted_at_ms INTEGER;
)SQL";

constexpr const char* kV40 = "ALTER TABLE motion_jobs ADD COLUMN attention_reason TEXT;";

// Both tables gain the column in the same place: rows move between them by position.
constexpr const char* kV41 = R"SQL(
ALTER TABLE clip_render_state ADD COLUMN master_silent INTEGER CHECK (master_silent IS NULL OR master_silent IN (0, 1));
ALTER TABLE removed_render_states ADD COLUMN master_silent INTEGER;
)SQL";

constexpr const char* kV42 =
    "ALTER TABLE storyboard_scenes ADD COLUMN framing_json TEXT CHECK (framing_json IS NULL OR json_valid(framing_json));";

constexpr const char* kV43 = R"SQL(
CREATE TABLE clip_export_state_v43 (
  clip_id TEXT PRIMARY KEY REFERENCES clips(id) ON DELETE CASCADE,
  exported_kind TEXT NOT NULL DEFAULT 'none' CHECK (exported_kind IN ('none', 'capcut', 'mp4')),
  capcut_draft_at TEXT,
  pumped_aspects_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(pumped_aspects_json)),
  variations_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(variations_json)),
  updated_at_ms INTEGER NOT NULL,
  output_fps INTEGER CHECK (output_fps IS NULL OR output_fps BETWEEN 12 AND 60)
) STRICT;

INSERT INTO clip_export_state_v43 (clip_id, exported_kind, capcut_draft_at, pumped_aspects_json, variations_json,
  updated_at_ms, output_fps)
SELECT clip_id, exported_kind, capcut_draft_at, pumped_aspects_json, variations_json, updated_at_ms, output_fps
FROM clip_export_state;

DROP TABLE clip_export_state;
ALTER TABLE clip_export_state_v43 RENAME TO clip_export_state;
)SQL";

constexpr const char* kV44 = R"SQL(
ALTER TABLE storyboard_scenes ADD COLUMN framing_space TEXT CHECK (framing_space IS NULL OR framing_space = 'source');
ALTER TABLE storyboard_scenes ADD COLUMN motion_space TEXT CHECK (motion_space IS NULL OR motion_space = 'source');
)SQL";

constexpr const char* kV45 =
    "ALTER TABLE storyboard_scenes ADD COLUMN camera_json TEXT CHECK (camera_json IS NULL OR json_valid(camera_json));";

constexpr const char* kV46 = R"SQL(
ALTER TABLE clips ADD COLUMN aspect_ratio_override TEXT CHECK (aspect_ratio_override IS NULL OR length(aspect_ratio_override) > 0);
ALTER TABLE clips ADD COLUMN audio_source_override TEXT CHECK (audio_source_override IS NULL OR audio_source_override IN ('app', 'own'));
)SQL";

constexpr const char* kV47 =
    "ALTER TABLE storyboard_scenes ADD COLUMN sound_from_json TEXT "
    "CHECK (sound_from_json IS NULL OR json_valid(sound_from_json));";

constexpr const char* kV48 = R"SQL(
ALTER TABLE projects ADD COLUMN look_pack TEXT;
ALTER TABLE clips ADD COLUMN look_pack_override TEXT;
ALTER TABLE projects ADD COLUMN transitions_allowed_json TEXT CHECK (transitions_allowed_json IS NULL OR json_valid(transitions_allowed_json));
ALTER TABLE clips ADD COLUMN transitions_allowed_override_json TEXT CHECK (transitions_allowed_override_json IS NULL OR json_valid(transitions_allowed_override_json));
)SQL";

// Tracks that exist now keep the first default-style table; new tracks leave it NULL.
constexpr const char* kV49 = R"SQL(
ALTER TABLE subtitle_tracks ADD COLUMN default_style_version INTEGER;
UPDATE subtitle_tracks SET default_style_version = 1;
)SQL";

constexpr const char* kV50 = R"SQL(
CREATE TABLE IF NOT EXISTS own_voice_takes (
  clip_id TEXT NOT NULL,
  relpath TEXT NOT NULL,
  recorded_at_ms INTEGER NOT NULL,
  PRIMARY KEY (clip_id, relpath)
);
)SQL";

const Migration kProjectMigrations[] = {
    {"project_init", kV1, 1},
    {"project_wiring", kV2, 2},
    {"project_cuts", kV3, 3},
    {"project_voice", kV4, 4},
    {"project_brandkit", kV5, 5},
    {"project_brand_voice", kV6, 6},
    {"project_model_choice", kV7, 7},
    {"project_source_evidence", kV8, 8},
    {"project_concept_plan", kV9, 9},
    {"project_storyboard_accounting", kV10, 10},
    {"project_mixed_storyboard_scenes", kV11, 11},
    {"project_bgm_offset", kV12, 12},
    {"project_subtitle_studio", kV13, 13},
    {"project_skip_voiceover", kV14, 14},
    {"dismissed_concepts", kV15, 15},
    {"removed_render", kV16, 16},
    {"subtitle_reviews", kV17, 17},
    {"cut_reviews", kV18, 18},
    {"clip_derivatives", kV19, 19},
    {"scene_editable_motion", kV20, 20},
    {"imported_narration", kV21, 21},
    {"contact_sheet_audio", kV22, 22},
    {"clip_output_fps", kV23, 23},
    {"custom_aspect", kV24, 24},
    {"contact_sheet_page_notes", kV25, 25},
    {"brief_check", kV26, 26},
    {"scene_voice", kV27, 27},
    {"subtitle_cue_clip_key", kV28, 28},
    {"subtitle_kept_style", kV29, 29},
    {"scene_voice_direction", kV30, 30},
    {"dub_clip", kV31, 31},
    {"dub_cast", kV32, 32},
    {"dub_lines", kV33, 33},
    {"dub_mix", kV34, 34},
    {"motion_jobs", kV35, 35},
    {"scene_cutout", kV36, 36},
    {"clip_design_system", kV37, 37},
    {"clip_import_cuts", kV38, 38},
    {"motion_parallel", kV39, 39},
    {"motion_attention_reason", kV40, 40},
    {"master_silent", kV41, 41},
    {"scene_framing", kV42, 42},
    {"clip_output_fps_range", kV43, 43},
    {"coord_space", kV44, 44},
    {"scene_camera", kV45, 45},
    {"clip_setup", kV46, 46},
    {"scene_sound_from", kV47, 47},
    {"look_pack_pin", kV48, 48},
    {"subtitle_default_style_version", kV49, 49},
    {"own_voice_takes", kV50, 50},
};

#undef TOVRA_TRIGGER_UPDATE_BODY
#undef TOVRA_TRIGGER_UPDATE_HEAD
#undef TOVRA_TRIGGER_DELETE
#undef TOVRA_TRIGGER_INSERT
#undef TOVRA_SQL_NOW

}  // namespace

Table project_migrations() { return kProjectMigrations; }

}  // namespace tovra::db::migrations
