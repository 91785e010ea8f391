// Drives the served page in Debian's headless Chromium.
// Usage: node page_test.mjs <sign-in address> <scratch folder>
import { createRequire } from 'node:module';

// playwright-core is installed with the front-end's packages.
const require = createRequire(`${process.env.TOVRA_UI_DIR}/package.json`);
const { chromium } = require('playwright-core');

const [signIn, scratch] = process.argv.slice(2);
const origin = new URL(signIn).origin;

// A fresh, empty profile folder for this run.
const browser = await chromium.launchPersistentContext(`${scratch}/chromium-profile`, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
let failed = false;
const check = (ok, what) => {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) failed = true;
};
try {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(signIn);
  check(page.url() === `${origin}/`, 'the sign-in address leaves the token out of the page address');
  const phase = page.getByTestId('update-phase');
  await phase.waitFor({ timeout: 15000 });
  await page.waitForFunction(() => document.querySelector('[data-testid="update-phase"]')?.textContent === 'idle',
    null, { timeout: 15000 });
  check((await phase.textContent()) === 'idle', 'app_update_state answered through IPC');
  const tools = page.getByTestId('tools-status');
  await page.waitForFunction(() => document.querySelector('[data-testid="tools-status"]')?.textContent?.includes('ffmpeg'),
    null, { timeout: 15000 });
  check((await tools.textContent()).includes('/usr/bin/ffmpeg'), 'tools_status answered through IPC');
  await page.waitForFunction(() => document.querySelector('[data-testid="events"]')?.textContent === 'connected',
    null, { timeout: 15000 });
  check(true, 'the event stream connected');

  // An event emitted by the back-end reaches the page's listener through the stream.
  await page.evaluate(() => window.__TOVRA_BRIDGE__.invoke('demo_emit', { phase: 'downloading', currentVersion: '0.4.0' }));
  await page.waitForFunction(() => document.querySelector('[data-testid="update-phase"]')?.textContent === 'downloading',
    null, { timeout: 15000 });
  check(true, 'an "app-update://state" event reached the page');
  const failure = await page.evaluate(() => window.__TOVRA_BRIDGE__.invoke('ai_job', {}).then(() => null, (e) => e));
  // An argument that cannot be read arrives as a plain text, which the call
  // layer turns into an ERROR carrying that text.
  check(failure?.code === 'ERROR' &&
    failure.message === 'invalid args `jobId` for command `ai_job`: command ai_job missing required key jobId',
    `a refused call rejects with its text (${JSON.stringify(failure)})`);

  // The cookie is HttpOnly: the page's script cannot read it.
  check((await page.evaluate(() => document.cookie)) === '', 'session cookie hidden from scripts');

  // A page of another origin cannot call a command, even with the browser's cookies.
  const other = await browser.newPage();
  await other.goto('data:text/html,<p>other</p>');
  const foreign = await other.evaluate(async (target) => {
    try {
      const r = await fetch(`${target}/ipc/app_update_state`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}', credentials: 'include',
      });
      return `status ${r.status}`;
    } catch (e) {
      return 'blocked';
    }
  }, origin);
  check(foreign === 'blocked', `cross-origin call refused (${foreign})`);
  check(errors.length === 0, `no page errors ${errors.join('; ')}`);
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
