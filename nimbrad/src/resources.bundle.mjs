// What the agent takes from its own files once bundled into one script: that script itself, and
// the cockpit's files inlined as text by the bundler (loaders .html, .css and .js: text), so that
// the daemon reads no file to serve its pages.

import { fileURLToPath } from 'node:url';
import COCKPIT_HTML from '../cockpit/index.html';
import COCKPIT_CSS from '../cockpit/cockpit.css';
import COCKPIT_JS from '../cockpit/cockpit.js';
import COCKPIT_STATUS_JS from '../cockpit/cockpit_status.js';

/** The script that runs the agent, as the commands offered to the user name it: this bundle. */
export const SCRIPT_PATH = fileURLToPath(import.meta.url);
export { COCKPIT_HTML, COCKPIT_CSS, COCKPIT_JS, COCKPIT_STATUS_JS };
