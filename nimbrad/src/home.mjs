// The agent home and its files: where it is, config.json read like the desktop shell reads it,
// and the stored kill switch in state.json.

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import process from 'node:process';
import { writeFileAtomic } from './atomic_file.mjs';
import { DEFAULT_PORT, CONFIG_FILE, STATE_FILE } from './constants.mjs';
import { isPlainObject, strictUtf8, readJsonFile } from './json_file.mjs';

export function pathExists(p) {
  try {
    fs.statSync(p);
    return true;
  } catch {
    return false;
  }
}

/**
 * This process's environment without the variables whose value is not valid UTF-8: node hands
 * those over with U+FFFD in place of the bad bytes, which would name another folder than the
 * shell's. Only a value holding U+FFFD can be one of them; its raw bytes, where the system shows
 * them (/proc/self/environ), decide, and elsewhere it counts as not valid.
 */
export function utf8Environment(env = process.env, rawEnviron = readRawEnviron()) {
  const result = { ...env };
  const valid = new Map();
  if (rawEnviron !== null) {
    let start = 0;
    while (start < rawEnviron.length) {
      let end = rawEnviron.indexOf(0, start);
      if (end < 0) end = rawEnviron.length;
      const entry = rawEnviron.subarray(start, end);
      const eq = entry.indexOf(0x3d);
      if (eq > 0) valid.set(entry.subarray(0, eq).toString('utf8'), strictUtf8(entry.subarray(eq + 1)) !== null);
      start = end + 1;
    }
  }
  for (const [name, value] of Object.entries(env)) {
    if (typeof value === 'string' && value.includes('\uFFFD') && valid.get(name) !== true) delete result[name];
  }
  return result;
}

function readRawEnviron() {
  try {
    return fs.readFileSync('/proc/self/environ');
  } catch {
    return null;
  }
}

function appendToBase(base, name) {
  return base === '' ? name : path.join(base, name);
}

/**
 * The agent home, by the same rule as the desktop shell: BRISEL_HOME, else NIMBRA_HOME
 * (set and not empty, used as is; a variable that is not valid UTF-8 counts as unset); else <base>/.brisel if it exists, else <base>/.velmora
 * if it exists, else <base>/.brisel, where base is HOME (empty allowed), else USERPROFILE,
 * else ".".
 */
export function resolveAgentHome(env = utf8Environment(), exists = pathExists) {
  const override = homeOverride(env);
  if (override !== null) return override.value;
  let base = '.';
  if (typeof env.HOME === 'string') base = env.HOME;
  else if (typeof env.USERPROFILE === 'string') base = env.USERPROFILE;
  const brisel = appendToBase(base, '.brisel');
  if (exists(brisel)) return brisel;
  const velmora = appendToBase(base, '.velmora');
  if (exists(velmora)) return velmora;
  return brisel;
}

/** The variable that names the home outright ({name, value}), or null when the home is found under a base. */
export function homeOverride(env) {
  for (const name of ['BRISEL_HOME', 'NIMBRA_HOME']) {
    const value = env[name];
    if (typeof value === 'string' && value !== '') return { name, value };
  }
  return null;
}

/**
 * Creates the agent home when it does not exist, 0700 whatever the umask (mkdir's mode only loses
 * bits to it). An existing home is left as it is: mkdir reports whether it created the folder.
 */
export function ensureHome(home) {
  if (pathExists(home)) return;
  if (fs.mkdirSync(home, { recursive: true, mode: 0o700 }) !== undefined) fs.chmodSync(home, 0o700);
}

/**
 * The port as the shell reads it from a config object built here: the low 16 bits of a
 * non-negative integer, else 8754. A file's port is read from its text (portFromText).
 */
export function configPort(config) {
  const port = isPlainObject(config) ? config.port : undefined;
  if (Number.isInteger(port) && port >= 0) return Number(BigInt(port) & 0xffffn);
  return DEFAULT_PORT;
}

/**
 * The port of a config.json document (valid JSON) as the shell reads it: the top-level "port"
 * (the last one, when repeated) written as an integer, of any size: its low 16 bits; "-0" is 0.
 * A fraction or an exponent (9100.0, 9.1e3) or any other value gives 8754. The written number
 * decides, not the JavaScript number, which rounds large integers and drops ".0".
 */
export function portFromText(text) {
  const source = topLevelMemberSource(text, 'port');
  if (source === '-0') return 0;
  if (source !== null && /^(0|[1-9][0-9]*)$/.test(source)) return Number(BigInt(source) & 0xffffn);
  return DEFAULT_PORT;
}

/** The source text of the last member `name` of the top-level object in valid JSON `text`, or null. */
function topLevelMemberSource(text, name) {
  let i = 0;
  const skipSpace = () => {
    while (i < text.length && ' \t\n\r'.includes(text[i])) i++;
  };
  const skipString = () => {
    for (i++; text[i] !== '"'; i++) if (text[i] === '\\') i++;
    i++;
  };
  const skipValue = () => {
    let depth = 0;
    do {
      const c = text[i];
      if (c === '"') {
        skipString();
        continue;
      }
      if (c === '{' || c === '[') depth++;
      else if (c === '}' || c === ']') depth--;
      else if (depth === 0 && (c === ',' || ' \t\n\r'.includes(c))) break;
      i++;
    } while (depth > 0 && i < text.length);
    if (depth === 0) while (i < text.length && !',}] \t\n\r'.includes(text[i])) i++;
  };
  skipSpace();
  if (text[i] !== '{') return null;
  i++;
  let found = null;
  for (;;) {
    skipSpace();
    if (text[i] !== '"') return found;  // "}" of an empty object
    const keyStart = i;
    skipString();
    const key = JSON.parse(text.slice(keyStart, i));
    skipSpace();
    i++;  // ':'
    skipSpace();
    const valueStart = i;
    skipValue();
    if (key === name) found = text.slice(valueStart, i);
    skipSpace();
    if (text[i] !== ',') return found;
    i++;
  }
}

/**
 * The pill token: "secrets" → "pill_token" when it is a string, else empty. A string with a lone
 * surrogate escape is not text the shell can hold, so it counts as absent there and here.
 */
export function configToken(config) {
  const secrets = isPlainObject(config) ? config.secrets : undefined;
  const token = isPlainObject(secrets) ? secrets.pill_token : undefined;
  return typeof token === 'string' && token.isWellFormed() ? token : '';
}

/** Port and token as the shell reads them from a readJsonFile result; defaults when unusable. */
export function settingsOf(read) {
  if (read.status !== 'ok') return { port: DEFAULT_PORT, token: '' };
  return { port: portFromText(read.text), token: configToken(read.value) };
}

/**
 * Settings for the commands that talk to a daemon: the port and token in <home>/config.json by
 * the shell's rules, with the defaults for whatever is unusable.
 */
export function loadSettings(home) {
  const read = readJsonFile(path.join(home, CONFIG_FILE));
  return { status: read.status, error: read.error, ...settingsOf(read) };
}

export function defaultState() {
  return { kill_switch: { engaged: false, source: null, changed_at: null } };
}

/**
 * The stored kill switch. A state file that exists but cannot be read or understood
 * engages the kill switch: an agent that cannot tell whether it was stopped must not
 * open new entries.
 */
export function loadState(home) {
  const read = readJsonFile(path.join(home, STATE_FILE));
  if (read.status === 'missing') return { state: defaultState(), warning: null };
  const ks = read.status === 'ok' && isPlainObject(read.value) ? read.value.kill_switch : undefined;
  if (isPlainObject(ks) && typeof ks.engaged === 'boolean') {
    return {
      state: {
        kill_switch: {
          engaged: ks.engaged,
          source: typeof ks.source === 'string' ? ks.source : null,
          changed_at: typeof ks.changed_at === 'string' ? ks.changed_at : null,
        },
      },
      warning: null,
    };
  }
  const state = defaultState();
  state.kill_switch = { engaged: true, source: 'unreadable-state', changed_at: new Date().toISOString() };
  return { state, warning: `${STATE_FILE} is unreadable (${read.error ?? 'unexpected content'}); kill switch engaged` };
}

/** Throws when no file can be created in `home`: a probe file, removed at once. */
export function checkWritable(home) {
  const probe = path.join(home, `.write-check.${process.pid}.${crypto.randomBytes(6).toString('hex')}.tmp`);
  fs.closeSync(fs.openSync(probe, 'wx', 0o600));
  fs.rmSync(probe, { force: true });
}

export function saveState(home, state) {
  ensureHome(home);
  writeFileAtomic(path.join(home, STATE_FILE), `${JSON.stringify(state, null, 2)}\n`);
}

export function killSwitchRecord(engaged, source) {
  return { engaged, source, changed_at: new Date().toISOString() };
}

/** What the user is told when the kill switch is engaged in memory only. */
export function notSavedWarning(code) {
  return `the kill switch is engaged but its state could not be stored (${code}); it ends if the agent restarts`;
}
