// The one way the page reaches the back-end: `invoke` for commands and
// `listen` for events, over the shell's loopback endpoint. Commands are one
// POST each; events come over one WebSocket in order, and after a reconnect
// the stream replays what was missed or tells the page to resync.

import type { CommandArgs, CommandName } from './api/commands.gen';

export interface WireError {
  code: string;
  message: string;
}

export type Args = Record<string, unknown>;
export type UnlistenFn = () => void;
export type Handler = (payload: unknown) => void;

// The event the page receives when the stream lost events it cannot replay:
// every screen should reload what it shows.
export const RESYNC_EVENT = 'shell://resync';

type Fetch = typeof fetch;

// A command's arguments as the back-end's registry declares them; they may be
// left out when the command needs none.
export type ArgsOf<K extends CommandName> = {} extends CommandArgs[K] ? [args?: CommandArgs[K]] : [args: CommandArgs[K]];

// Calls a command; resolves with its answer or rejects with its {code, message}.
export async function invokeWith<T>(doFetch: Fetch, name: string, args: Args = {}): Promise<T> {
  let res: Response;
  try {
    res = await doFetch(`/ipc/${encodeURIComponent(name)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
      credentials: 'same-origin',
    });
  } catch (e) {
    throw { code: 'UNREACHABLE', message: `the app did not answer: ${String(e)}` } satisfies WireError;
  }
  if (!res.ok) {
    const code = res.status === 401 ? 'UNAUTHORIZED' : res.status === 403 ? 'FORBIDDEN' : `HTTP_${res.status}`;
    throw { code, message: (await res.text()) || res.statusText } satisfies WireError;
  }
  const envelope = (await res.json()) as { ok: true; value: T } | { ok: false; error: unknown };
  if (envelope.ok) return envelope.value;
  throw toWireError(envelope.error);
}

// A refused call (a command not found, an argument that cannot be read)
// arrives as a plain text; a command's own failure as {code, message}.
export function toWireError(error: unknown): WireError {
  if (error && typeof error === 'object') {
    const { code, message } = error as Partial<WireError>;
    if (typeof code === 'string' && typeof message === 'string') return { code, message };
  }
  return { code: 'ERROR', message: typeof error === 'string' ? error : JSON.stringify(error) };
}

export interface SocketLike {
  onopen: (() => void) | null;
  onmessage: ((e: { data: unknown }) => void) | null;
  onclose: (() => void) | null;
  close(): void;
}

export type SocketFactory = (url: string) => SocketLike;
export type ConnectionState = 'connecting' | 'connected' | 'disconnected';

export class EventStream {
  private handlers = new Map<string, Set<Handler>>();
  private stateHandlers = new Set<(s: ConnectionState) => void>();
  private lastSeq: number | null = null;
  private socket: SocketLike | null = null;
  private retryMs = 250;
  private stopped = false;

  constructor(
    private readonly baseUrl: string,
    private readonly makeSocket: SocketFactory,
    private readonly schedule: (fn: () => void, ms: number) => void = (fn, ms) => void setTimeout(fn, ms),
  ) {}

  listen(event: string, handler: Handler): UnlistenFn {
    if (!this.handlers.has(event)) this.handlers.set(event, new Set());
    this.handlers.get(event)!.add(handler);
    if (!this.socket && !this.stopped) this.connect();
    return () => this.handlers.get(event)?.delete(handler);
  }

  onState(handler: (s: ConnectionState) => void): UnlistenFn {
    this.stateHandlers.add(handler);
    return () => this.stateHandlers.delete(handler);
  }

  stop(): void {
    this.stopped = true;
    this.socket?.close();
  }

  connect(): void {
    const since = this.lastSeq === null ? '' : `?since=${this.lastSeq}`;
    this.setState('connecting');
    const socket = this.makeSocket(`${this.baseUrl}/events${since}`);
    this.socket = socket;
    socket.onopen = () => {
      this.retryMs = 250;
      this.setState('connected');
    };
    socket.onmessage = (e) => this.receive(String(e.data));
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.setState('disconnected');
      if (this.stopped) return;
      const wait = this.retryMs;
      this.retryMs = Math.min(this.retryMs * 2, 5000);
      this.schedule(() => {
        if (!this.stopped && !this.socket) this.connect();
      }, wait);
    };
  }

  private receive(text: string): void {
    let message: { type: string; seq: number; event?: string; payload?: unknown };
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (message.type === 'hello') {
      this.lastSeq = message.seq;
    } else if (message.type === 'resync') {
      this.lastSeq = message.seq;
      this.dispatch(RESYNC_EVENT, { seq: message.seq });
    } else if (message.type === 'event' && typeof message.event === 'string') {
      if (this.lastSeq !== null && message.seq <= this.lastSeq) return; // already seen
      this.lastSeq = message.seq;
      this.dispatch(message.event, message.payload);
    }
  }

  private dispatch(event: string, payload: unknown): void {
    for (const handler of [...(this.handlers.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch (e) {
        console.error(`listener of ${event} failed`, e);
      }
    }
  }

  private setState(state: ConnectionState): void {
    for (const handler of [...this.stateHandlers]) handler(state);
  }
}

let stream: EventStream | null = null;

function defaultStream(): EventStream {
  if (!stream) {
    const base = `ws://${window.location.host}`;
    stream = new EventStream(base, (url) => new WebSocket(url) as unknown as SocketLike);
  }
  return stream;
}

// Calls one of the back-end's commands by its registered name with its typed
// arguments; the answer's shape is the caller's to check.
export function invokeCommandWith<K extends CommandName>(doFetch: Fetch, name: K, ...args: ArgsOf<K>): Promise<unknown> {
  return invokeWith<unknown>(doFetch, name, (args[0] ?? {}) as Args);
}

export function invoke<K extends CommandName>(name: K, ...args: ArgsOf<K>): Promise<unknown> {
  return invokeCommandWith(fetch.bind(window), name, ...args);
}

export async function listen(event: string, handler: Handler): Promise<UnlistenFn> {
  return defaultStream().listen(event, handler);
}

export function onConnection(handler: (s: ConnectionState) => void): UnlistenFn {
  const s = defaultStream();
  const off = s.onState(handler);
  return off;
}

// The bridge object later screens (and their tests) look for.
declare global {
  interface Window {
    __TOVRA_BRIDGE__?: { invoke: typeof invoke; listen: typeof listen };
  }
}
if (typeof window !== 'undefined') window.__TOVRA_BRIDGE__ = { invoke, listen };
