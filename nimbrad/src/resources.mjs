// What the agent takes from its own files when it runs from its sources: the entry script beside
// this module and the cockpit's files, read once at start-up. The bundle uses resources.bundle.mjs
// instead (package.json "imports", condition "bundle"), which holds them inlined.

import fs from 'node:fs';
import { fileURLToPath } from 'node:url';

const read = (name) => fs.readFileSync(new URL(`../cockpit/${name}`, import.meta.url), 'utf8');

/** The script that runs the agent, as the commands offered to the user name it. */
export const SCRIPT_PATH = fileURLToPath(new URL('./nimbrad.mjs', import.meta.url));
export const COCKPIT_HTML = read('index.html');
export const COCKPIT_CSS = read('cockpit.css');
export const COCKPIT_JS = read('cockpit.js');
export const COCKPIT_STATUS_JS = read('cockpit_status.js');
