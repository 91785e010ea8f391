import { describe, expect, it } from 'vitest';
import { invokeCommandWith } from '../bridge';
import { COMMAND_LANES, type CommandArgs } from './commands.gen';

function recorder() {
  const bodies: { url: string; body: string }[] = [];
  const fake = (async (url: string, init?: RequestInit) => {
    bodies.push({ url, body: String(init?.body) });
    return new Response('{"ok":true,"value":null}', { status: 200, headers: { 'Content-Type': 'application/json' } });
  }) as typeof fetch;
  return { bodies, fake };
}

describe('generated commands', () => {
  it('name every command with its lane', () => {
    expect(COMMAND_LANES.retry_app_update).toBe('async');
    expect(COMMAND_LANES.app_update_state).toBe('sync');
    expect(Object.keys(COMMAND_LANES)).toContain('copy_dropped_files');
  });

  it('send the declared arguments, and an empty object when a command takes none', async () => {
    const { bodies, fake } = recorder();
    await invokeCommandWith(fake, 'tools_status');
    await invokeCommandWith(fake, 'ai_job', { jobId: 'j1' });
    const drop: CommandArgs['copy_dropped_files'] = { paths: ['/a.mov'], date: '2026-12-17' };
    await invokeCommandWith(fake, 'copy_dropped_files', drop);
    expect(bodies).toEqual([
      { url: '/ipc/tools_status', body: '{}' },
      { url: '/ipc/ai_job', body: '{"jobId":"j1"}' },
      { url: '/ipc/copy_dropped_files', body: '{"paths":["/a.mov"],"date":"2026-12-17"}' },
    ]);
  });

  it('are checked by the compiler (tsc refuses these calls)', () => {
    const { fake } = recorder();
    const refused = () => {
      // @ts-expect-error: no such command
      void invokeCommandWith(fake, 'no_such_command');
      // @ts-expect-error: ai_job needs its jobId
      void invokeCommandWith(fake, 'ai_job');
      // @ts-expect-error: snake_case is not the wire form
      void invokeCommandWith(fake, 'ai_job', { job_id: 'j1' });
      // @ts-expect-error: paths is a list of texts
      void invokeCommandWith(fake, 'copy_dropped_files', { paths: 'a', date: 'd' });
    };
    expect(typeof refused).toBe('function');
  });
});
