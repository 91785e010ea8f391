import { useEffect, useState } from 'react';
import { invoke, listen, onConnection, RESYNC_EVENT, type ConnectionState, type WireError } from './bridge';

// The update state as `app_update_state` and "app-update://state" give it.
interface UpdateState {
  phase: string;
  currentVersion?: string;
  error?: string | null;
}

function describe(error: unknown): string {
  const e = error as Partial<WireError>;
  return e && typeof e.message === 'string' ? e.message : String(error);
}

export function App() {
  const [update, setUpdate] = useState<UpdateState | null>(null);
  const [updateError, setUpdateError] = useState<string | null>(null);
  const [tools, setTools] = useState<string>('…');
  const [connection, setConnection] = useState<ConnectionState>('connecting');

  useEffect(() => {
    const load = () => {
      invoke('app_update_state').then((s) => setUpdate(s as UpdateState), (e) => setUpdateError(describe(e)));
      invoke('tools_status').then((t) => setTools(JSON.stringify(t, null, 2)), (e) => setTools(describe(e)));
    };
    const offConnection = onConnection(setConnection);
    const offs = [
      listen('app-update://state', (p) => setUpdate(p as UpdateState)),
      listen(RESYNC_EVENT, load),
    ];
    load();
    return () => {
      offConnection();
      offs.forEach((p) => p.then((off) => off()));
    };
  }, []);

  return (
    <main style={{ fontFamily: 'system-ui, sans-serif', padding: '2rem', maxWidth: 720 }}>
      <h1>tovra</h1>
      <p>The application is running.</p>
      <section>
        <h2>Updates</h2>
        <p>
          Phase: <strong data-testid="update-phase">{update ? update.phase : updateError ? 'unknown' : '…'}</strong>
          {update?.currentVersion ? ` · version ${update.currentVersion}` : ''}
        </p>
        {updateError && <p data-testid="update-error">{updateError}</p>}
        {update?.error && <p>{update.error}</p>}
      </section>
      <section>
        <h2>Helper programs</h2>
        <pre data-testid="tools-status">{tools}</pre>
      </section>
      <footer>
        Events: <span data-testid="events">{connection}</span>
      </footer>
    </main>
  );
}
