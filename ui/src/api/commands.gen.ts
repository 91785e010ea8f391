// The IPC commands the back-end registers: names, lanes and argument types.
// Generated from the command registry; do not edit. Regenerate with
//   build/tovra_commands_ts > ui/src/api/commands.gen.ts

export type Lane = 'sync' | 'async';

export interface CommandArgs {
  ai_job: {
    jobId: string;
  };
  ai_jobs: {
    projectId: string;
  };
  app_update_state: Record<string, never>;
  copy_dropped_files: {
    paths: string[];
    projectId?: string | null;
    date: string;
  };
  download_speech_models: Record<string, never>;
  edit_source_transcript: {
    projectId: string;
    hash: string;
    segment: string;
    text: string;
  };
  open_source_notice: Record<string, never>;
  project_control_ready: {
    requestId: string;
    error?: string | null;
  };
  recovery_action: {
    operationId: string;
    action: string;
  };
  recovery_tasks: Record<string, never>;
  retry_app_update: Record<string, never>;
  source_evidence: {
    projectId: string;
  };
  speech_model_status: Record<string, never>;
  tools_status: Record<string, never>;
}

export type CommandName = keyof CommandArgs;

export const COMMAND_LANES: { readonly [K in CommandName]: Lane } = {
  ai_job: 'sync',
  ai_jobs: 'sync',
  app_update_state: 'sync',
  copy_dropped_files: 'async',
  download_speech_models: 'async',
  edit_source_transcript: 'sync',
  open_source_notice: 'sync',
  project_control_ready: 'sync',
  recovery_action: 'async',
  recovery_tasks: 'sync',
  retry_app_update: 'async',
  source_evidence: 'sync',
  speech_model_status: 'async',
  tools_status: 'sync',
};
