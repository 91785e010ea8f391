import { describe, expect, it } from 'vitest';
import { EventStream, invokeWith, RESYNC_EVENT, type SocketLike } from './bridge';

function reply(status: number, body: string): Response {
  return new Response(body, { status, headers: { 'Content-Type': 'application/json' } });
}

describe('invoke', () => {
  it('posts camelCase JSON and unwraps the envelope', async () => {
    let seen: { url: string; init?: RequestInit } | null = null;
    const fake = (async (url: string, init?: RequestInit) => {
      seen = { url, init };
      return reply(200, '{"ok":true,"value":[{"jobId":"j"}]}');
    }) as typeof fetch;
    await expect(invokeWith(fake, 'ai_jobs', { projectId: 'p' })).resolves.toEqual([{ jobId: 'j' }]);
    expect(seen!.url).toBe('/ipc/ai_jobs');
    expect(seen!.init?.method).toBe('POST');
    expect((seen!.init?.headers as Record<string, string>)['Content-Type']).toBe('application/json');
    expect(seen!.init?.body).toBe('{"projectId":"p"}');
  });

  it('rejects with the wire error object', async () => {
    const fake = (async () =>
      reply(200, '{"ok":false,"error":{"code":"NOT_FOUND","message":"not found: job"}}')) as unknown as typeof fetch;
    await expect(invokeWith(fake, 'ai_job', { jobId: 'x' })).rejects.toEqual({ code: 'NOT_FOUND', message: 'not found: job' });
  });

  it('turns a refused call, sent as a plain text, into an ERROR with that text', async () => {
    const doFetch = (async () =>
      reply(200, '{"ok":false,"error":"Command no_such not found"}')) as unknown as typeof fetch;
    await expect(invokeWith(doFetch, 'no_such')).rejects.toEqual({ code: 'ERROR', message: 'Command no_such not found' });
  });

  it('turns a refused request into a coded error', async () => {
    const fake = (async () => new Response('unauthorized', { status: 401 })) as unknown as typeof fetch;
    await expect(invokeWith(fake, 'tools_status')).rejects.toMatchObject({ code: 'UNAUTHORIZED' });
  });
});

class FakeSocket implements SocketLike {
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(readonly url: string) {}
  send(message: object) {
    this.onmessage?.({ data: JSON.stringify(message) });
  }
  close() {
    this.onclose?.();
  }
}

describe('EventStream', () => {
  it('delivers in order, drops replays already seen, reconnects from the last number and resyncs', () => {
    const sockets: FakeSocket[] = [];
    const timers: (() => void)[] = [];
    const stream = new EventStream('ws://h', (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    }, (fn) => timers.push(fn));
    const got: unknown[] = [];
    let resyncs = 0;
    stream.listen('render://progress', (p) => got.push(p));
    stream.listen(RESYNC_EVENT, () => resyncs++);
    expect(sockets[0].url).toBe('ws://h/events');

    sockets[0].send({ type: 'hello', seq: 4 });
    sockets[0].send({ type: 'event', seq: 5, event: 'render://progress', payload: 1 });
    sockets[0].send({ type: 'event', seq: 6, event: 'other', payload: 0 });
    sockets[0].send({ type: 'event', seq: 7, event: 'render://progress', payload: 2 });
    sockets[0].close();
    expect(timers.length).toBe(1);
    timers[0]();
    expect(sockets[1].url).toBe('ws://h/events?since=7');
    sockets[1].send({ type: 'hello', seq: 7 });
    sockets[1].send({ type: 'event', seq: 7, event: 'render://progress', payload: 2 });
    sockets[1].send({ type: 'event', seq: 8, event: 'render://progress', payload: 3 });
    sockets[1].send({ type: 'resync', seq: 20 });
    expect(got).toEqual([1, 2, 3]);
    expect(resyncs).toBe(1);
    stream.stop();
    expect(timers.length).toBe(1); // no reconnect after stop
  });
});
