// Tovra's launcher of the HTML-to-video renderer. It runs the packaged
// renderer with the system's Chromium, so nothing is downloaded at run time.
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
process.env.HYPERFRAMES_BROWSER_PATH ??= '/usr/bin/chromium';
process.env.HYPERFRAMES_NO_TELEMETRY ??= '1';
process.env.DO_NOT_TRACK ??= '1';

await import(pathToFileURL(path.join(here, 'node_modules', 'hyperframes', 'bin', 'hyperframes.mjs')).href);
