#!/usr/bin/env node
// nimbrad: the Nimbra reference agent.
//
// A simulated demo trading daemon with a loopback-only HTTP interface (health, the
// status pill, the cockpit web page) and a small command line to set it up, start it,
// sign in to the cockpit, engage its kill switch and re-arm it. Node built-ins only.
//
// Sections:
//   1. Constants
//   2. Small helpers (logging, tokens, JSON files written atomically)
//   3. Agent home, config.json and state.json
//   4. Request guards (loopback host, same origin, bearer token, cookies)
//   5. Demo market simulation
//   6. Cockpit sign-in: one-time tickets and sessions
//   7. Cockpit pages (HTML, CSS and script as template strings)
//   8. HTTP daemon
//   9. Client for a running daemon
//  10. Commands
//  11. Entry point

import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

// ---------------------------------------------------------------------------
// 1. Constants
// ---------------------------------------------------------------------------

export const VERSION = '1.0.0';
export const DEFAULT_PORT = 8754;
export const CONFIG_FILE = 'config.json';
export const STATE_FILE = 'state.json';
export const PID_FILE = 'daemon.pid';
export const KILL_PROBLEM = 'Kill switch engaged: no new entries';
export const SESSION_COOKIE = 'nimbra_session';

const LOOPBACK = '127.0.0.1';
const SCRIPT_PATH = fileURLToPath(import.meta.url);
const TICKET_TTL_MS = 60_000;
const SESSION_TTL_MS = 12 * 60 * 60 * 1000;
const MAX_TICKETS = 16;
const MAX_SESSIONS = 32;
const TICK_MS = 1000;
const PULSE_INTERVAL_MS = 5000;
const PULSE_STALE_S = 20;
const PARENT_CHECK_MS = 1000;
const CLIENT_TIMEOUT_MS = 3000;
// A command's request may be carried out only this long before the command stops waiting for
// the answer, so that the answer of a request that was carried out still reaches it.
const DEADLINE_MARGIN_MS = 1000;
// How long a command waits for the program on the port to accept its connection before it
// judges the owner of the accepted-to-be socket as it is listed then.
const OWNER_WAIT_MS = 500;
// The daemon's connections: at most this many at once (a flood then costs it no descriptors),
// each closed once idle or slow.
const MAX_CONNECTIONS = 256;
const IDLE_SOCKET_MS = 5000;
const HEADERS_TIMEOUT_MS = 5000;
const REQUEST_TIMEOUT_MS = 10_000;
const CONNECTIONS_CHECK_MS = 1000;
const MAX_REQUEST_BODY = 4096;
const MAX_RESPONSE_BODY = 65536;
const START_EQUITY = 25_000;
const MAX_POSITIONS = 6;
const SOURCE_WORD = /^[A-Za-z][A-Za-z0-9_-]{0,31}$/;

// ---------------------------------------------------------------------------
// 2. Small helpers
// ---------------------------------------------------------------------------

/** One line per event on standard output; never pass secrets here. */
function log(message) {
  process.stdout.write(`${new Date().toISOString()} nimbrad: ${message}\n`);
}

function logError(message) {
  process.stderr.write(`${new Date().toISOString()} nimbrad: ${message}\n`);
}

/** A command-line failure: a message on standard error and an exit status. */
class CliError extends Error {
  constructor(message, status = 1) {
    super(message);
    this.status = status;
  }
}

/** 256 random bits, base64url. Used for the pill token, tickets and session ids. */
export function randomToken() {
  return crypto.randomBytes(32).toString('base64url');
}

function sha256(text) {
  return crypto.createHash('sha256').update(String(text), 'utf8').digest();
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/**
 * Replaces `file` with `text` so that readers see either the old or the new content:
 * a private temporary file in the same folder, flushed to disk, then renamed over it.
 */
export function writeFileAtomic(file, text, mode = 0o600) {
  const dir = path.dirname(file);
  const tmp = path.join(dir, `.${path.basename(file)}.${process.pid}.${crypto.randomBytes(6).toString('hex')}.tmp`);
  const { O_WRONLY, O_CREAT, O_EXCL, O_NOFOLLOW = 0 } = fs.constants;
  const fd = fs.openSync(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  try {
    try {
      fs.fchmodSync(fd, mode); // independent of the umask
      const data = Buffer.from(text, 'utf8');
      let offset = 0;
      while (offset < data.length) offset += fs.writeSync(fd, data, offset, data.length - offset);
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    fs.renameSync(tmp, file);
  } catch (err) {
    fs.rmSync(tmp, { force: true });
    throw err;
  }
  syncDirectory(dir);
}

function syncDirectory(dir) {
  let fd;
  try {
    fd = fs.openSync(dir, 'r');
    fs.fsyncSync(fd);
  } catch {
    // Best effort: some file systems refuse to sync a directory.
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

/** The text of UTF-8 bytes, or null when they are not valid UTF-8 (a byte-order mark is kept). */
function strictUtf8(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return null;
  }
}

/**
 * Reads a JSON file: {status: 'missing'} | {status: 'ok', value, text} | {status: 'bad', error}.
 * The file must be valid UTF-8 and hold one JSON value with only white space around it.
 */
function readJsonFile(file) {
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch (err) {
    if (err.code === 'ENOENT') return { status: 'missing' };
    return { status: 'bad', error: err.message };
  }
  const text = strictUtf8(bytes);
  if (text === null) return { status: 'bad', error: 'not valid UTF-8' };
  try {
    return { status: 'ok', value: JSON.parse(text), text };
  } catch (err) {
    return { status: 'bad', error: jsonErrorReason(err.message, text) };
  }
}

/**
 * The JSON parser's reason on one line, with the line and column (from 1) where the text stops
 * being JSON, for a reader who opens the file in an editor: the position the parser names, else
 * the one jsonErrorOffset finds (some parser messages name none). Newer parsers add them themselves.
 */
export function jsonErrorReason(message, text) {
  const reason = String(message).replace(/\r?\n/g, '\\n');
  if (/\(line \d+ column \d+\)/.test(reason)) return reason;
  const at = /at position (\d+)/.exec(reason);
  const offset = at ? Number(at[1]) : jsonErrorOffset(text);
  if (offset === null) return reason;
  const before = text.slice(0, offset);
  const line = before.split('\n').length;
  const column = before.length - before.lastIndexOf('\n');
  return `${reason} (line ${line} column ${column})`;
}

const JSON_NUMBER = /-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?/y;

/** The offset of the first character of `text` where it stops being one JSON value, or null. */
export function jsonErrorOffset(text) {
  let i = 0;
  const fail = () => {
    throw Object.assign(new Error('not JSON'), { offset: i });
  };
  const space = () => {
    while (i < text.length && ' \t\n\r'.includes(text[i])) i++;
  };
  const expect = (c) => (text[i] === c ? i++ : fail());
  const string = () => {
    expect('"');
    while (text[i] !== '"') {
      if (i >= text.length || text.charCodeAt(i) < 0x20) fail();
      if (text[i++] !== '\\') continue;
      if (text[i] === 'u' && /^[0-9a-fA-F]{4}$/.test(text.slice(i + 1, i + 5))) i += 5;
      else if (i < text.length && '"\\/bfnrt'.includes(text[i])) i++;
      else fail();
    }
    i++;
  };
  const members = (close, member) => {
    i++;
    space();
    if (text[i] === close) return i++;
    for (;;) {
      member();
      space();
      if (text[i] !== ',') return expect(close);
      i++;
      space();
    }
  };
  const value = () => {
    space();
    const c = text[i];
    if (c === '{') {
      members('}', () => {
        string();
        space();
        expect(':');
        value();
      });
    } else if (c === '[') members(']', value);
    else if (c === '"') string();
    else if (['true', 'false', 'null'].some((word) => word[0] === c)) {
      for (const letter of { t: 'true', f: 'false', n: 'null' }[c]) expect(letter);
    } else {
      JSON_NUMBER.lastIndex = i;
      if (!JSON_NUMBER.test(text)) fail();
      i = JSON_NUMBER.lastIndex;
    }
  };
  try {
    value();
    space();
    if (i < text.length) fail();
    return null;
  } catch (err) {
    return Number.isInteger(err.offset) ? err.offset : null; // too deep a nesting: no position
  }
}

// ---------------------------------------------------------------------------
// 3. Agent home, config.json and state.json
// ---------------------------------------------------------------------------

function pathExists(p) {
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
function homeOverride(env) {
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
function ensureHome(home) {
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
function settingsOf(read) {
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
function checkWritable(home) {
  const probe = path.join(home, `.write-check.${process.pid}.${crypto.randomBytes(6).toString('hex')}.tmp`);
  fs.closeSync(fs.openSync(probe, 'wx', 0o600));
  fs.rmSync(probe, { force: true });
}

export function saveState(home, state) {
  ensureHome(home);
  writeFileAtomic(path.join(home, STATE_FILE), `${JSON.stringify(state, null, 2)}\n`);
}

function killSwitchRecord(engaged, source) {
  return { engaged, source, changed_at: new Date().toISOString() };
}

/** The system error code of a failed file operation (EACCES, EROFS…), or "error". */
function errorCode(err) {
  return typeof err?.code === 'string' && /^E[A-Z0-9_]{1,30}$/.test(err.code) ? err.code : 'error';
}

/** What the user is told when the kill switch is engaged in memory only. */
export function notSavedWarning(code) {
  return `the kill switch is engaged but its state could not be stored (${code}); it ends if the agent restarts`;
}

// ---------------------------------------------------------------------------
// 4. Request guards
// ---------------------------------------------------------------------------

const LOOPBACK_NAMES = new Set(['127.0.0.1', 'localhost', '[::1]']);

/** True for a Host header naming a loopback host, with or without a port. */
export function isLoopbackHost(host) {
  if (typeof host !== 'string') return false;
  const m = /^(\[[^\]]*\]|[^:\[\]]+)(?::(\d{1,5}))?$/.exec(host.trim());
  if (!m) return false;
  if (m[2] !== undefined && Number(m[2]) > 65535) return false;
  return LOOPBACK_NAMES.has(m[1].toLowerCase());
}

/** True when a browser request comes from this cockpit's own origin (or from no browser). */
export function isSameOrigin(headers, port) {
  const site = headers['sec-fetch-site'];
  if (site !== undefined && site !== 'same-origin' && site !== 'none') return false;
  const origin = headers.origin;
  if (origin === undefined) return true;
  const allowed = [`http://127.0.0.1:${port}`, `http://localhost:${port}`, `http://[::1]:${port}`];
  return allowed.includes(String(origin).toLowerCase());
}

/** Constant-time comparison of a presented secret with the expected one (never empty). */
export function secretMatches(presented, expected) {
  if (typeof presented !== 'string' || typeof expected !== 'string') return false;
  if (presented === '' || expected === '') return false;
  return crypto.timingSafeEqual(sha256(presented), sha256(expected));
}

/** The token of an "Authorization: Bearer <token>" header, or null. */
export function bearerToken(header) {
  if (typeof header !== 'string') return null;
  // Exactly "Bearer " and the token as sent, nothing trimmed, so a token with a leading space matches.
  return header.startsWith('Bearer ') ? header.slice('Bearer '.length) : null;
}

function cookieValue(header, name) {
  if (typeof header !== 'string') return null;
  for (const part of header.split(';')) {
    const eq = part.indexOf('=');
    if (eq > 0 && part.slice(0, eq).trim() === name) return part.slice(eq + 1).trim();
  }
  return null;
}

// ---------------------------------------------------------------------------
// 5. Demo market simulation
// ---------------------------------------------------------------------------

const UNIVERSE = [
  ['AAPL', 191.2], ['MSFT', 412.5], ['NVDA', 118.3], ['AMZN', 182.9], ['GOOGL', 171.4],
  ['META', 498.1], ['TSLA', 241.7], ['SPY', 548.6], ['QQQ', 471.2], ['AMD', 156.8],
];

function round2(x) {
  return Math.round(x * 100) / 100;
}

/** A standard normal draw (Box–Muller). */
function gaussian(random) {
  const u = 1 - random();
  const v = random();
  return Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * v);
}

export class DemoMarket {
  constructor({ killSwitch, random = Math.random, now = Date.now } = {}) {
    this.random = random;
    this.now = now;
    this.killSwitch = killSwitch ?? defaultState().kill_switch;
    this.prices = new Map(UNIVERSE);
    this.realized = 0;
    this.positions = [];
    this.nextId = 1;
    this.lastPulse = now();
    this.history = [];
    this.events = [];
    this.startedAt = now();
    if (!this.killSwitch.engaged) {
      this.openPosition();
      this.openPosition();
    }
    this.recordEquity();
  }

  /** One step of the walk: prices move, positions may close, new ones may open. */
  tick() {
    for (const [symbol, price] of this.prices) {
      const next = price * (1 + 0.0015 * gaussian(this.random));
      this.prices.set(symbol, Math.max(1, round2(next)));
    }
    for (const position of [...this.positions]) {
      if (this.random() < 0.02) this.closePosition(position);
    }
    if (!this.killSwitch.engaged && this.positions.length < MAX_POSITIONS && this.random() < 0.08) {
      this.openPosition();
    }
    this.recordEquity();
  }

  pulse() {
    this.lastPulse = this.now();
  }

  setKillSwitch(record) {
    this.killSwitch = record;
    this.note(record.engaged ? `Kill switch engaged (${record.source})` : `Re-armed (${record.source})`);
  }

  openPosition() {
    const held = new Set(this.positions.map((p) => p.symbol));
    const free = UNIVERSE.map(([s]) => s).filter((s) => !held.has(s));
    if (free.length === 0) return;
    const symbol = free[Math.floor(this.random() * free.length)];
    const price = this.prices.get(symbol);
    const qty = Math.max(1, Math.round((1500 + this.random() * 2500) / price));
    const side = this.random() < 0.7 ? 'long' : 'short';
    this.positions.push({ id: this.nextId++, symbol, side, qty, entry: price, opened_at: new Date(this.now()).toISOString() });
    this.note(`Opened ${side} ${qty} ${symbol} @ ${price.toFixed(2)}`);
  }

  closePosition(position) {
    const pnl = this.pnl(position);
    this.realized += pnl;
    this.positions = this.positions.filter((p) => p !== position);
    const sign = pnl >= 0 ? '+' : '-';
    this.note(`Closed ${position.symbol} ${sign}$${Math.abs(pnl).toFixed(2)}`);
  }

  pnl(position) {
    const direction = position.side === 'long' ? 1 : -1;
    return (this.prices.get(position.symbol) - position.entry) * position.qty * direction;
  }

  equity() {
    return round2(START_EQUITY + this.realized + this.positions.reduce((sum, p) => sum + this.pnl(p), 0));
  }

  pulseAge() {
    return Math.max(0, Math.floor((this.now() - this.lastPulse) / 1000));
  }

  problem() {
    if (this.killSwitch.engaged) return KILL_PROBLEM;
    const age = this.pulseAge();
    if (age > PULSE_STALE_S) return `No heartbeat for ${age}s`;
    return null;
  }

  recordEquity() {
    this.history.push(this.equity());
    if (this.history.length > 180) this.history.shift();
  }

  note(text) {
    this.events.unshift({ at: new Date(this.now()).toISOString(), text });
    if (this.events.length > 12) this.events.pop();
  }

  /** The status document served at /pill. */
  pill() {
    const age = this.pulseAge();
    return {
      ok: age <= PULSE_STALE_S,
      accounts: [{ id: 'demo', name: 'Demo account', currency: 'USD', equity: this.equity() }],
      symbols: this.positions.map((p) => p.symbol),
      pulse_age_s: age,
      problem: this.problem(),
      kill_switch: this.killSwitch.engaged,
    };
  }

  /** Everything the cockpit shows. */
  snapshot() {
    return {
      ...this.pill(),
      version: VERSION,
      mode: 'demo',
      start_equity: START_EQUITY,
      realized: round2(this.realized),
      kill_switch: { ...this.killSwitch },
      positions: this.positions.map((p) => ({
        symbol: p.symbol,
        side: p.side,
        qty: p.qty,
        entry: p.entry,
        price: this.prices.get(p.symbol),
        pnl: round2(this.pnl(p)),
        opened_at: p.opened_at,
      })),
      history: [...this.history],
      events: [...this.events],
    };
  }
}

// ---------------------------------------------------------------------------
// 6. Cockpit sign-in: one-time tickets and sessions
// ---------------------------------------------------------------------------

/** Secrets kept by their SHA-256 only, each with an expiry; the oldest go first when full. */
export class SecretStore {
  constructor(ttlMs, max, now = Date.now) {
    this.ttlMs = ttlMs;
    this.max = max;
    this.now = now;
    this.entries = new Map();
  }

  issue() {
    this.prune();
    while (this.entries.size >= this.max) this.entries.delete(this.entries.keys().next().value);
    const secret = randomToken();
    this.entries.set(sha256(secret).toString('hex'), this.now() + this.ttlMs);
    return secret;
  }

  valid(secret) {
    if (typeof secret !== 'string' || secret === '') return false;
    const expiry = this.entries.get(sha256(secret).toString('hex'));
    return expiry !== undefined && expiry > this.now();
  }

  /** True once for a valid secret, which is gone afterwards. */
  consume(secret) {
    const ok = this.valid(secret);
    if (typeof secret === 'string') this.entries.delete(sha256(secret).toString('hex'));
    return ok;
  }

  prune() {
    const now = this.now();
    for (const [key, expiry] of this.entries) if (expiry <= now) this.entries.delete(key);
  }
}

// ---------------------------------------------------------------------------
// 7. Cockpit pages
// ---------------------------------------------------------------------------

const PAGE_STYLE = `
:root{--bg:#0b0f14;--panel:#121923;--line:#223041;--text:#e6edf3;--muted:#8b98a8;--good:#3fb950;--bad:#f85149;--warn:#d29922;--accent:#58a6ff}
*{box-sizing:border-box}
body{margin:0;font:15px/1.45 system-ui,-apple-system,Segoe UI,sans-serif;background:var(--bg);color:var(--text)}
main{max-width:1080px;margin:0 auto;padding:28px 32px 48px}
header{display:flex;align-items:baseline;justify-content:space-between;gap:16px;margin-bottom:20px}
h1{font-size:20px;margin:0;font-weight:600}
h2{font-size:13px;text-transform:uppercase;letter-spacing:.08em;color:var(--muted);margin:0 0 10px;font-weight:600}
.muted{color:var(--muted)}
.banner{display:none;padding:12px 16px;border-radius:10px;margin-bottom:18px;background:#3a1d1d;border:1px solid var(--bad);font-weight:600}
.banner.show{display:block}
.grid{display:grid;grid-template-columns:minmax(0,2fr) repeat(3,minmax(0,1fr));gap:14px;margin-bottom:18px}
.card{background:var(--panel);border:1px solid var(--line);border-radius:12px;padding:16px 18px}
.big{font-size:30px;font-weight:650;font-variant-numeric:tabular-nums}
.mid{font-size:22px;font-weight:600;font-variant-numeric:tabular-nums}
.up{color:var(--good)}.down{color:var(--bad)}
svg{display:block;width:100%;height:56px;margin-top:8px}
.dot{display:inline-block;width:10px;height:10px;border-radius:50%;margin-right:8px;background:var(--good)}
.dot.stale{background:var(--warn)}
.dot.lost{background:var(--muted)}
.banner.warn{background:#33280f;border-color:var(--warn)}
.actions{display:flex;gap:12px;margin-bottom:18px;align-items:center;flex-wrap:wrap}
button{font:inherit;font-weight:600;border-radius:8px;padding:9px 16px;border:1px solid var(--line);background:#1a2431;color:var(--text);cursor:pointer}
button:disabled{opacity:.45;cursor:default}
button.kill{border-color:var(--bad);color:#ffb3ad}
button.rearm{border-color:var(--good);color:#aff5b4}
table{width:100%;border-collapse:collapse;font-variant-numeric:tabular-nums}
th,td{text-align:left;padding:6px 8px;border-bottom:1px solid var(--line);white-space:nowrap;font-size:14px}
th{color:var(--muted);font-weight:500;font-size:13px}
td.num,th.num{text-align:right}
.two{display:grid;grid-template-columns:minmax(0,3fr) minmax(0,2fr);gap:14px}
.scroll{overflow-x:auto}
@media (max-width:760px){main{padding:20px 16px}.grid{grid-template-columns:1fr 1fr}.grid>.card:first-child{grid-column:span 2}.two{grid-template-columns:1fr}}
ul{list-style:none;margin:0;padding:0}
li{padding:5px 0;border-bottom:1px solid var(--line);font-size:14px}
li time{color:var(--muted);margin-right:8px;font-variant-numeric:tabular-nums}
.empty{color:var(--muted);padding:10px 8px}
`;

/**
 * What the cockpit's status cards, buttons and banners say, from the last state it received
 * (`s`, or null before the first), how its latest request went (`contact.kind`: 'ok', 'lost'
 * when it got no answer or one that was not OK, 'signed-out'; `contact.detail`, `contact.since`:
 * the time of the last good answer as text), whether an action runs (`busy`) and the failure of
 * the last action (`actionError`, or ''). Out of contact it claims neither a fresh heartbeat nor
 * an armed or halted agent. The page runs this function's own source, so it uses nothing but its
 * arguments.
 */
export function cockpitStatus(s, contact, busy, actionError) {
  if (contact.kind !== 'ok' || s === null) {
    const signedOut = contact.kind === 'signed-out';
    const since = contact.since ? ' since ' + contact.since : '';
    return {
      problem: signedOut
        ? 'Your cockpit session has ended. Open the cockpit from Brisel.'
        : 'Lost contact with the agent (' + (contact.detail || 'no answer') + '). ' +
          (s === null ? 'Nothing is known about it yet.' : 'The figures below may be out of date.'),
      notice: actionError,
      pulse: '—',
      pulseDot: 'dot lost',
      pulseNote: signedOut ? 'Signed out' : 'No contact' + since,
      ks: 'Unknown',
      ksClass: 'mid',
      ksNote: signedOut ? 'Sign in again to see it' : 'Not known without contact',
      // A kill is still worth trying while out of contact; a re-arm needs a known state.
      killDisabled: busy || signedOut,
      rearmDisabled: true,
      updated: signedOut ? 'Signed out' : 'Lost contact' + (contact.since ? ' · last update ' + contact.since : ''),
    };
  }
  const ks = s.kill_switch;
  return {
    problem: s.problem ? '⚠ ' + s.problem : '',
    notice: actionError || (s.warning ? 'Not saved: ' + s.warning : ''),
    pulse: s.pulse_age_s + 's',
    pulseDot: s.ok ? 'dot' : 'dot stale',
    pulseNote: s.ok ? 'Heartbeat fresh' : 'Heartbeat stale',
    ks: ks.engaged ? 'Halted' : 'Armed',
    ksClass: 'mid ' + (ks.engaged ? 'down' : 'up'),
    ksNote: ks.engaged ? 'No new entries' + (ks.source ? ' · ' + ks.source : '') : 'Taking new entries',
    killDisabled: busy || ks.engaged,
    rearmDisabled: busy || !ks.engaged,
    updated: 'Updated ' + contact.since,
  };
}

const COCKPIT_SCRIPT = `
const $ = (id) => document.getElementById(id);
const money = (x) => (x < 0 ? '-$' : '$') + Math.abs(x).toLocaleString('en-US', {minimumFractionDigits: 2, maximumFractionDigits: 2});
const time = (iso) => new Date(iso).toLocaleTimeString();
let busy = false;

// Each refresh changes only the text and classes that differ: an unchanged node is not laid out
// or painted again, so the 5 s refresh repaints the few figures that moved, not the page.
function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function setClass(el, cls) {
  if (el.className !== cls) el.className = cls;
}

// Fills \`parent\` with one element per row of \`rows\` (arrays of [text, class] cells), reusing
// the elements it already has.
function fillRows(parent, rows, rowTag, cellTag) {
  while (parent.children.length > rows.length) parent.lastElementChild.remove();
  rows.forEach((cells, i) => {
    let row = parent.children[i];
    if (!row) row = parent.appendChild(document.createElement(rowTag));
    while (row.children.length > cells.length) row.lastElementChild.remove();
    cells.forEach(([text, cls], j) => {
      const el = row.children[j] || row.appendChild(document.createElement(cellTag(j)));
      setText(el, text);
      setClass(el, cls || '');
    });
  });
}

function sparkline(values) {
  const svg = $('spark');
  if (values.length < 2) {
    svg.replaceChildren();
    return;
  }
  const lo = Math.min(...values), hi = Math.max(...values), span = hi - lo || 1;
  const points = values.map((v, i) => (i * 300 / (values.length - 1)).toFixed(1) + ',' + (52 - (v - lo) * 48 / span).toFixed(1)).join(' ');
  const stroke = values[values.length - 1] >= values[0] ? '#3fb950' : '#f85149';
  let line = svg.firstElementChild;
  if (!line) {
    line = document.createElementNS('http://www.w3.org/2000/svg', 'polyline');
    line.setAttribute('fill', 'none');
    line.setAttribute('stroke-width', '2');
    line.setAttribute('vector-effect', 'non-scaling-stroke');
    svg.appendChild(line);
  }
  if (line.getAttribute('points') !== points) line.setAttribute('points', points);
  if (line.getAttribute('stroke') !== stroke) line.setAttribute('stroke', stroke);
}

const REQUEST_TIMEOUT_MS = 4000;
let last = null; // the last state received
let contact = {kind: 'ok', detail: '', since: ''};
let actionError = '';
let refreshing = false;

${cockpitStatus.toString()}

// The figures: shown as last received, also while out of contact (the banner says so).
function renderFigures(s) {
  const account = s.accounts[0];
  setText($('equity'), money(account.equity));
  const change = account.equity - s.start_equity;
  setText($('change'), (change >= 0 ? '+' : '') + money(change) + ' since start');
  setClass($('change'), change >= 0 ? 'up' : 'down');
  sparkline(s.history);
  setText($('count'), String(s.positions.length));
  setText($('realized'), 'Realized ' + money(s.realized));
  fillRows($('positions'), s.positions.map((p) => [
    [p.symbol], [p.side], [String(p.qty), 'num'], [p.entry.toFixed(2), 'num'],
    [p.price.toFixed(2), 'num'], [money(p.pnl), 'num ' + (p.pnl >= 0 ? 'up' : 'down')],
    [time(p.opened_at)]]), 'tr', () => 'td');
  const noPositions = $('no-positions');
  const display = s.positions.length ? 'none' : 'block';
  if (noPositions.style.display !== display) noPositions.style.display = display;
  fillRows($('events'), s.events.map((e) => [[time(e.at)], [e.text]]), 'li',
           (j) => (j === 0 ? 'time' : 'span'));
}

// The status cards, buttons and banners: decided by cockpitStatus, applied here.
function renderStatus() {
  const v = cockpitStatus(last, contact, busy, actionError);
  setText($('pulse'), v.pulse);
  setClass($('pulse-dot'), v.pulseDot);
  setText($('pulse-note'), v.pulseNote);
  setText($('ks'), v.ks);
  setClass($('ks'), v.ksClass);
  setText($('ks-note'), v.ksNote);
  $('kill').disabled = v.killDisabled;
  $('rearm').disabled = v.rearmDisabled;
  setText($('problem'), v.problem);
  setClass($('problem'), v.problem ? 'banner show' : 'banner');
  setText($('notice'), v.notice);
  setClass($('notice'), v.notice ? 'banner warn show' : 'banner warn');
  setText($('updated'), v.updated);
}

// One request to the agent, ended after REQUEST_TIMEOUT_MS: an agent that hangs counts as gone.
async function request(path, options) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), REQUEST_TIMEOUT_MS);
  try {
    return await fetch(path, {...options, cache: 'no-store', credentials: 'same-origin', signal: abort.signal});
  } finally {
    clearTimeout(timer);
  }
}

function failure(e) {
  return e && e.name === 'AbortError' ? 'no answer within ' + REQUEST_TIMEOUT_MS / 1000 + ' s' : 'no answer';
}

async function refresh() {
  if (refreshing) return;
  refreshing = true;
  try {
    const r = await request('/api/state', {});
    if (r.status === 401 || r.status === 403) contact = {kind: 'signed-out', detail: '', since: contact.since};
    else if (!r.ok) contact = {kind: 'lost', detail: 'it answered with status ' + r.status, since: contact.since};
    else {
      last = await r.json();
      contact = {kind: 'ok', detail: '', since: new Date().toLocaleTimeString()};
      renderFigures(last);
    }
  } catch (e) {
    contact = {kind: 'lost', detail: failure(e), since: contact.since};
  } finally {
    refreshing = false;
  }
  renderStatus();
}

async function act(path, what) {
  busy = true;
  renderStatus();
  try {
    const r = await request(path, {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{}'});
    if (r.status === 401 || r.status === 403) contact = {kind: 'signed-out', detail: '', since: contact.since};
    else if (r.ok) actionError = '';
    else {
      const body = await r.json().catch(() => null);
      actionError = what + ' failed: ' + (body && typeof body.error === 'string' ? body.error : 'status ' + r.status);
    }
  } catch (e) {
    actionError = what + ' failed: ' + failure(e) + ' from the agent';
  } finally {
    busy = false;
  }
  await refresh();
}

$('kill').addEventListener('click', () => act('/api/kill', 'Kill switch'));
$('rearm').addEventListener('click', () => act('/api/rearm', 'Re-arm'));
refresh();
// A cockpit nobody can see is not refreshed at all, and one in view is refreshed at the pace its
// figures change.
setInterval(() => { if (!document.hidden) refresh(); }, 5000);
document.addEventListener('visibilitychange', () => { if (!document.hidden) refresh(); });
`;

export function cockpitPage(nonce) {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<link rel="icon" href="data:,">
<title>Nimbra cockpit</title>
<style nonce="${nonce}">${PAGE_STYLE}</style></head>
<body><main>
<header><h1>Nimbra cockpit <span class="muted">· Demo account</span></h1><span id="updated" class="muted">Loading…</span></header>
<div id="problem" class="banner"></div>
<div id="notice" class="banner warn"></div>
<section class="grid">
  <div class="card"><h2>Equity</h2><div id="equity" class="big">—</div><div id="change" class="muted"></div>
    <svg id="spark" viewBox="0 0 300 56" preserveAspectRatio="none" aria-hidden="true"></svg></div>
  <div class="card"><h2>Open positions</h2><div id="count" class="mid">—</div><div id="realized" class="muted"></div></div>
  <div class="card"><h2>Heartbeat</h2><div class="mid"><span id="pulse-dot" class="dot"></span><span id="pulse">—</span></div><div id="pulse-note" class="muted"></div></div>
  <div class="card"><h2>Entries</h2><div id="ks" class="mid">—</div><div id="ks-note" class="muted"></div></div>
</section>
<div class="actions">
  <button id="kill" class="kill" disabled>Kill switch: stop new entries</button>
  <button id="rearm" class="rearm" disabled>Re-arm</button>
</div>
<section class="two">
  <div class="card"><h2>Positions</h2>
    <div class="scroll"><table><thead><tr><th>Symbol</th><th>Side</th><th class="num">Qty</th><th class="num">Entry</th><th class="num">Price</th><th class="num">P&amp;L</th><th>Opened</th></tr></thead>
    <tbody id="positions"></tbody></table></div><div id="no-positions" class="empty">No open positions.</div></div>
  <div class="card"><h2>Activity</h2><ul id="events"></ul></div>
</section>
</main>
<script nonce="${nonce}">${COCKPIT_SCRIPT}</script>
</body></html>
`;
}

function messagePage(title, text, nonce) {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><link rel="icon" href="data:,"><title>${title}</title>
<style nonce="${nonce}">${PAGE_STYLE} main{padding-top:64px;max-width:640px}</style></head>
<body><main><h1>${title}</h1><p class="muted">${text}</p></main></body></html>
`;
}

const SIGNED_OUT_TITLE = 'Nimbra cockpit';
const SIGNED_OUT_TEXT = 'This page needs a sign-in. Open the cockpit from Brisel.';
const STALE_LINK_TEXT = 'This sign-in link has expired or was already used. Open the cockpit from Brisel.';

// ---------------------------------------------------------------------------
// 8. HTTP daemon
// ---------------------------------------------------------------------------

const COMMON_HEADERS = {
  Connection: 'close',
  'Cache-Control': 'no-store',
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'X-Frame-Options': 'DENY',
};

function send(res, status, contentType, body, headers = {}) {
  const data = Buffer.from(body, 'utf8');
  res.writeHead(status, { ...COMMON_HEADERS, 'Content-Type': contentType, 'Content-Length': data.length, ...headers });
  res.end(data);
}

function sendJson(res, status, value, headers) {
  send(res, status, 'application/json; charset=utf-8', `${JSON.stringify(value)}\n`, headers);
}

function sendPage(res, status, render, headers = {}) {
  const nonce = crypto.randomBytes(16).toString('base64url');
  const csp = `default-src 'none'; script-src 'nonce-${nonce}'; style-src 'nonce-${nonce}'; connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'`;
  send(res, status, 'text/html; charset=utf-8', render(nonce), { 'Content-Security-Policy': csp, ...headers });
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_REQUEST_BODY) {
        reject(Object.assign(new Error('request body too large'), { status: 413 }));
        req.pause();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

/** The running agent: its simulation, stored state, sign-in secrets and HTTP routes. */
class Daemon {
  constructor({ home, port, token }) {
    this.home = home;
    this.port = port;
    this.token = token;
    const { state, warning } = loadState(home);
    if (warning) logError(warning);
    this.state = state;
    this.notSaved = null; // the warning while the engaged kill switch is held only in memory
    this.market = new DemoMarket({ killSwitch: state.kill_switch });
    this.tickets = new SecretStore(TICKET_TTL_MS, MAX_TICKETS);
    this.sessions = new SecretStore(SESSION_TTL_MS, MAX_SESSIONS);
    // Every connection is closed once idle or slow and at most MAX_CONNECTIONS are open (node
    // closes the others at once): a flood of connections costs the daemon no more descriptors.
    this.server = http.createServer({
      headersTimeout: HEADERS_TIMEOUT_MS,
      requestTimeout: REQUEST_TIMEOUT_MS,
      connectionsCheckingInterval: CONNECTIONS_CHECK_MS,
    }, (req, res) => this.handle(req, res));
    this.server.keepAliveTimeout = 0;
    this.server.timeout = IDLE_SOCKET_MS;
    this.server.maxConnections = MAX_CONNECTIONS;
    this.pidFile = path.join(home, PID_FILE);
    this.wrotePidFile = false;
  }

  listen() {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen({ host: LOOPBACK, port: this.port, exclusive: true }, () => {
        this.server.off('error', reject);
        resolve();
      });
    });
  }

  startTimers() {
    setInterval(() => this.market.tick(), TICK_MS).unref();
    setInterval(() => this.market.pulse(), PULSE_INTERVAL_MS).unref();
  }

  /**
   * Changes and stores the kill switch; the stored file is what a restart loads. Engaging
   * takes effect even when it cannot be stored, because stopping new entries matters more than
   * remembering it: the answer then says it was not saved. Re-arming takes effect only once it
   * is stored, and fails otherwise.
   */
  setKillSwitch(engaged, source) {
    const record = killSwitchRecord(engaged, source);
    const next = { ...this.state, kill_switch: record };
    if (engaged) this.applyKillSwitch(next);
    try {
      saveState(this.home, next);
    } catch (err) {
      const code = errorCode(err);
      logError(`cannot store ${STATE_FILE}: ${err.message}`);
      if (!engaged) throw Object.assign(new Error(`the kill switch state could not be stored (${code})`), { status: 500 });
      this.notSaved = notSavedWarning(code);
      logError(`warning: ${this.notSaved}`);
      return { ok: true, kill_switch: record, saved: false, code, warning: this.notSaved };
    }
    this.notSaved = null;
    if (!engaged) this.applyKillSwitch(next);
    return { ok: true, kill_switch: record, saved: true };
  }

  /**
   * Applies the stored kill switch when it is engaged: what a kill command asks with SIGUSR2 once
   * it has stored it, when its HTTP call got no answer. A signal never re-arms.
   */
  applyStoredKill() {
    const { state, warning } = loadState(this.home);
    if (warning) logError(warning);
    if (!state.kill_switch.engaged) {
      log(`SIGUSR2: the kill switch in ${STATE_FILE} is not engaged; nothing changed`);
      return;
    }
    this.notSaved = null; // engaged in the stored state too, so a restart keeps it
    if (this.state.kill_switch.engaged) {
      log(`SIGUSR2: the kill switch is already engaged (source ${this.state.kill_switch.source})`);
      return;
    }
    log(`SIGUSR2: engaging the kill switch stored in ${STATE_FILE}`);
    this.applyKillSwitch({ ...this.state, kill_switch: state.kill_switch });
  }

  /** Names this process in daemon.pid: the way a kill command reaches it when HTTP does not. */
  writePidFile() {
    try {
      writeFileAtomic(this.pidFile, `${process.pid}\n`);
      this.wrotePidFile = true;
    } catch (err) {
      logError(`cannot write ${this.pidFile}: ${err.message}; a kill command reaches this daemon only over HTTP`);
    }
  }

  /** Removes daemon.pid at a clean exit, unless another daemon has written it since. */
  removePidFile() {
    if (!this.wrotePidFile) return;
    try {
      if (fs.readFileSync(this.pidFile, 'utf8') === `${process.pid}\n`) fs.rmSync(this.pidFile, { force: true });
    } catch {
      // Gone already, or unreadable: a later kill command checks the process it names.
    }
  }

  applyKillSwitch(state) {
    const record = state.kill_switch;
    this.state = state;
    this.market.setKillSwitch(record);
    log(record.engaged ? `kill switch engaged (source ${record.source})` : `re-armed (source ${record.source})`);
  }

  hasSession(req) {
    return this.sessions.valid(cookieValue(req.headers.cookie, SESSION_COOKIE));
  }

  handle(req, res) {
    const started = Date.now();
    let pathname = '(refused host)';
    res.on('finish', () => {
      // The open cockpit polls its state every 5 s, and the desktop shell checks /health every 2 s
      // while it runs this agent: only their failures are worth a line.
      if ((pathname === '/api/state' || pathname === '/health') && res.statusCode === 200) return;
      log(`${req.method} ${pathname} ${res.statusCode} ${Date.now() - started}ms`);
    });
    if (!isLoopbackHost(req.headers.host)) {
      send(res, 421, 'text/plain; charset=utf-8', 'This agent answers only on 127.0.0.1 and localhost.\n');
      return;
    }
    let url;
    try {
      url = new URL(req.url, `http://${LOOPBACK}`);
    } catch {
      send(res, 400, 'text/plain; charset=utf-8', 'Bad request\n');
      return;
    }
    pathname = url.pathname;
    this.route(req, res, url).catch((err) => {
      const status = err.status ?? 500;
      if (err.status === undefined) logError(`internal error on ${pathname}: ${err.message}`);
      if (!res.headersSent) sendJson(res, status, { error: err.status === undefined ? 'internal error' : err.message });
      else res.destroy();
    });
  }

  async route(req, res, url) {
    const routes = {
      '/health': ['GET', () => sendJson(res, 200, { ok: true, service: 'nimbrad', version: VERSION })],
      '/pill': ['GET', () => this.pill(req, res)],
      '/login': ['GET', () => this.login(req, res, url)],
      '/': ['GET', () => this.cockpit(req, res)],
      '/api/state': ['GET', () => this.cockpitState(req, res)],
      '/api/kill': ['POST', () => this.cockpitAction(req, res, true)],
      '/api/rearm': ['POST', () => this.cockpitAction(req, res, false)],
      '/control/kill': ['POST', () => this.control(req, res, 'kill')],
      '/control/rearm': ['POST', () => this.control(req, res, 'rearm')],
      '/control/ticket': ['POST', () => this.control(req, res, 'ticket')],
    };
    const route = Object.hasOwn(routes, url.pathname) ? routes[url.pathname] : undefined;
    if (!route) return sendJson(res, 404, { error: 'not found' });
    const [method, run] = route;
    const allowed = method === 'GET' ? ['GET', 'HEAD'] : [method];
    if (!allowed.includes(req.method)) return sendJson(res, 405, { error: 'method not allowed' }, { Allow: allowed.join(', ') });
    return run();
  }

  pill(req, res) {
    if (!secretMatches(bearerToken(req.headers.authorization), this.token)) {
      return sendJson(res, 401, { error: 'a valid bearer token is required' }, { 'WWW-Authenticate': 'Bearer' });
    }
    return sendJson(res, 200, this.market.pill());
  }

  login(req, res, url) {
    if (!this.tickets.consume(url.searchParams.get('ticket'))) {
      log('cockpit sign-in refused: unknown, used or expired ticket');
      return sendPage(res, 403, (n) => messagePage(SIGNED_OUT_TITLE, STALE_LINK_TEXT, n));
    }
    this.sessions.consume(cookieValue(req.headers.cookie, SESSION_COOKIE)); // rotate any old session
    const session = this.sessions.issue();
    log('cockpit session opened');
    res.writeHead(303, {
      ...COMMON_HEADERS,
      Location: '/',
      // Lax, not Strict: the desktop window reaches the cockpit from its own built-in pages (another
      // site), and a reload or a return to the cockpit is such a top-level navigation. Requests
      // that change state stay guarded by the same-origin check and the session, and every
      // request by the Host check.
      'Set-Cookie': `${SESSION_COOKIE}=${session}; HttpOnly; SameSite=Lax; Path=/`,
      'Content-Length': 0,
    });
    return res.end();
  }

  cockpit(req, res) {
    if (!this.hasSession(req)) return sendPage(res, 401, (n) => messagePage(SIGNED_OUT_TITLE, SIGNED_OUT_TEXT, n));
    return sendPage(res, 200, cockpitPage);
  }

  cockpitState(req, res) {
    if (!this.hasSession(req)) return sendJson(res, 401, { error: SIGNED_OUT_TEXT });
    return sendJson(res, 200, { ...this.market.snapshot(), warning: this.notSaved });
  }

  async cockpitAction(req, res, engage) {
    if (!isSameOrigin(req.headers, this.port)) return sendJson(res, 403, { error: 'cross-origin request refused' });
    if (!this.hasSession(req)) return sendJson(res, 401, { error: SIGNED_OUT_TEXT });
    await readBody(req);
    return sendJson(res, 200, this.setKillSwitch(engage, 'cockpit'));
  }

  /** Endpoints for the agent's own command line, guarded by the pill token. */
  async control(req, res, action) {
    if (req.headers.origin !== undefined) return sendJson(res, 403, { error: 'browser requests are refused here' });
    if (!secretMatches(bearerToken(req.headers.authorization), this.token)) {
      return sendJson(res, 401, { error: 'a valid bearer token is required' }, { 'WWW-Authenticate': 'Bearer' });
    }
    const text = await readBody(req);
    let body = {};
    if (text.trim() !== '') {
      try {
        body = JSON.parse(text);
      } catch {
        return sendJson(res, 400, { error: 'the body must be JSON' });
      }
    }
    const fields = isPlainObject(body) ? body : {};
    const source = action === 'kill' && fields.source !== undefined ? fields.source : 'cli';
    if (typeof source !== 'string' || !SOURCE_WORD.test(source)) return sendJson(res, 400, { error: 'bad source word' });
    // The command that sent the request stops waiting for the answer soon after its deadline: a
    // request carried out later would take effect behind the back of a user told it failed.
    const notAfter = fields.not_after;
    if (notAfter !== undefined && !Number.isFinite(notAfter)) {
      return sendJson(res, 400, { error: 'not_after must be a time in milliseconds since 1970' });
    }
    const late = notAfter === undefined ? 0 : Date.now() - notAfter;
    if (late > 0) {
      log(`${action} request refused: it expired ${late} ms before it was carried out`);
      return sendJson(res, 409, { error: 'the request expired before it was carried out' });
    }
    if (action === 'ticket') {
      log('cockpit sign-in ticket issued');
      return sendJson(res, 200, { ticket: this.tickets.issue(), expires_in_s: TICKET_TTL_MS / 1000 });
    }
    return sendJson(res, 200, this.setKillSwitch(action === 'kill', source));
  }
}

/** Ends the daemon soon after the process named by NIMBRA_PARENT_PID is gone. */
function watchParent(raw) {
  if (raw === undefined || raw === '') return;
  if (!/^[1-9][0-9]{0,9}$/.test(raw)) {
    logError('NIMBRA_PARENT_PID is not a process id; not watching a parent');
    return;
  }
  const pid = Number(raw);
  log(`watching parent process ${pid}`);
  setInterval(() => {
    try {
      process.kill(pid, 0);
    } catch (err) {
      if (err.code === 'ESRCH') {
        log(`parent process ${pid} is gone; stopping`);
        process.exit(0);
      }
    }
  }, PARENT_CHECK_MS);
}

// ---------------------------------------------------------------------------
// 9. Client for a running daemon
// ---------------------------------------------------------------------------

const LOOPBACK_HEX = os.endianness() === 'LE' ? '0100007F' : '7F000001';
// ::ffff:127.0.0.1 as /proc/net/tcp6 writes it: four 32-bit words, each in the machine's order.
// A program listening on "::" takes IPv4 connections too, and its sockets are listed there.
const MAPPED_LOOPBACK_HEX = `0000000000000000${os.endianness() === 'LE' ? 'FFFF0000' : '0000FFFF'}${LOOPBACK_HEX}`;
const TCP_TIME_WAIT = '06';

/**
 * The connections a /proc/net/tcp or /proc/net/tcp6 table lists: {local, remote, state, uid,
 * inode}, addresses as the table writes them ("0100007F:2232"). Other lines (the heading) are
 * left out.
 */
export function tcpTableRows(text) {
  const rows = [];
  for (const line of String(text).split('\n')) {
    const f = line.trim().split(/\s+/);
    if (f.length < 10 || !/^\d+:$/.test(f[0]) || !/^\d+$/.test(f[7]) || !/^\d+$/.test(f[9])) continue;
    rows.push({ local: f[1], remote: f[2], state: f[3], uid: Number(f[7]), inode: Number(f[9]) });
  }
  return rows;
}

function hexPort(port) {
  return port.toString(16).toUpperCase().padStart(4, '0');
}

/**
 * The server side of the loopback connection from `localPort` to `port` among table rows:
 * {uid, accepted}, where accepted says that a program took it (a socket not accepted yet has no
 * inode; its uid is the listener's), or null when the rows do not list it. What is left of a
 * closed connection (TIME_WAIT) belongs to nobody and is passed over.
 */
export function serverSide(rows, port, localPort) {
  for (const address of [LOOPBACK_HEX, MAPPED_LOOPBACK_HEX]) {
    const local = `${address}:${hexPort(port)}`;
    const remote = `${address}:${hexPort(localPort)}`;
    const row = rows.find((r) => r.local === local && r.remote === remote && r.state !== TCP_TIME_WAIT);
    if (row) return { uid: row.uid, accepted: row.inode !== 0 };
  }
  return null;
}

/** The rows of the kernel's TCP tables, or null where there are none (no /proc/net/tcp: not Linux). */
async function readTcpTables() {
  let text;
  try {
    text = await fs.promises.readFile('/proc/net/tcp', 'latin1');
  } catch (err) {
    if (err.code === 'ENOENT' && process.platform !== 'linux') return null;
    throw err;
  }
  let text6 = '';
  try {
    text6 = await fs.promises.readFile('/proc/net/tcp6', 'latin1');
  } catch {
    // No IPv6: only the IPv4 table lists connections.
  }
  return tcpTableRows(`${text}\n${text6}`);
}

/**
 * Why the program that holds the other end of our connection from `localPort` to `port` must not
 * get a request, or null when it is one of this user's (or the system lists no connections). A
 * connection not accepted yet is looked up again for up to OWNER_WAIT_MS, then judged by the
 * listener's uid.
 */
async function foreignOwner(port, localPort) {
  const started = Date.now();
  for (let pause = 10; ; pause *= 2) {
    let rows;
    try {
      rows = await readTcpTables();
    } catch (err) {
      return `port ${port} on ${LOOPBACK}: /proc/net/tcp cannot be read (${errorCode(err)}), so who holds the port is unknown`;
    }
    if (rows === null) return null;
    const side = serverSide(rows, port, localPort);
    if (side !== null && side.uid !== process.getuid()) {
      return `port ${port} on ${LOOPBACK} is held by a program of another user (uid ${side.uid})`;
    }
    const waited = Date.now() - started;
    if (side?.accepted || waited >= OWNER_WAIT_MS) {
      return side === null ? `port ${port} on ${LOOPBACK}: /proc/net/tcp does not list the connection, so who holds the port is unknown` : null;
    }
    await new Promise((resolve) => setTimeout(resolve, Math.min(pause, OWNER_WAIT_MS - waited)));
  }
}

/**
 * One request to the daemon on 127.0.0.1, answered within `timeoutMs`; resolves {status, json}.
 * Not a byte is written before the program that accepted the connection is known to be this
 * user's: the request carries the pill token, a lasting key, and another account may hold the
 * port. A failure rejects with an error whose `sent` says whether the request went out and whose
 * `code` is ECONNREFUSED (nothing listens), EOWNER (someone else's program, or nobody can tell),
 * ETIMEDOUT, or the socket's own.
 */
function callDaemon(port, method, pathName, token, body, timeoutMs = CLIENT_TIMEOUT_MS) {
  return new Promise((resolve, reject) => {
    const payload = body === undefined ? '' : JSON.stringify(body);
    let sent = false;
    let settled = false;
    let socket = null;
    const finish = (err, answer) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      if (err === null) return resolve(answer);
      req.destroy();
      socket?.destroy();
      return reject(Object.assign(err, { sent }));
    };
    const timer = setTimeout(() => finish(Object.assign(new Error(`no answer within ${timeoutMs / 1000} s`), { code: 'ETIMEDOUT' })), timeoutMs);
    // The request gets its socket from the callback, once the owner check has passed; until then
    // its headers and body wait in the request.
    const connect = (options, callback) => {
      let handedOver = false;
      const handOver = (err, connected) => {
        if (handedOver || settled) return;
        handedOver = true;
        callback(err, connected);
      };
      socket = net.connect({ host: LOOPBACK, port });
      socket.on('error', handOver); // before the hand-over; the request listens itself after it
      // A daemon at its connection limit closes a new connection at once.
      socket.once('close', () => handOver(Object.assign(new Error('the connection was closed before the request was sent'), { code: 'ECONNRESET' })));
      socket.once('connect', async () => {
        const why = await foreignOwner(port, socket.localPort);
        if (why === null) {
          sent = !settled;
          return handOver(null, socket);
        }
        socket.destroy();
        return handOver(Object.assign(new Error(`${why}; nothing was sent to it`), { code: 'EOWNER' }));
      });
    };
    const req = http.request({
      host: LOOPBACK,
      port,
      method,
      path: pathName,
      createConnection: connect,
      headers: {
        Host: LOOPBACK,
        Authorization: `Bearer ${token}`,
        'Content-Type': 'application/json',
        'Content-Length': Buffer.byteLength(payload),
      },
    });
    req.on('error', finish);
    req.on('response', (res) => {
      const chunks = [];
      let size = 0;
      res.on('data', (chunk) => {
        size += chunk.length;
        if (size > MAX_RESPONSE_BODY) finish(new Error('answer too large'));
        else chunks.push(chunk);
      });
      res.on('end', () => {
        let json = null;
        try {
          json = JSON.parse(Buffer.concat(chunks).toString('utf8'));
        } catch {
          // Not JSON: the caller sees json === null.
        }
        finish(null, { status: res.statusCode, json });
      });
      res.on('error', finish);
    });
    req.end(payload);
  });
}

/** A word for a POSIX shell: as is when it holds nothing the shell treats specially, else quoted. */
function shellWord(word, always = false) {
  const text = String(word);
  if (!always && /^[A-Za-z0-9_@%+=:,./-]+$/.test(text)) return text;
  return `'${text.replaceAll("'", "'\\''")}'`;
}

/**
 * The script a user is told to run: the one in NIMBRA_ROOT when the agent root holds it (a program
 * that starts this agent may run a private copy of the script that is gone once it quits), else
 * this script.
 */
export function installedScript(env = utf8Environment(), exists = pathExists) {
  if (typeof env.NIMBRA_ROOT !== 'string' || env.NIMBRA_ROOT === '') return SCRIPT_PATH;
  const installed = path.join(env.NIMBRA_ROOT, path.basename(SCRIPT_PATH));
  return exists(installed) ? installed : SCRIPT_PATH;
}

/**
 * The command line that runs this agent with `args` as a user can type it into a POSIX shell.
 * No agent command is on PATH, so it names this runtime and the installed script by their full
 * paths, and it sets the variables that chose the agent home and its root, so that it acts on the
 * same home from any folder, also after the program that started this agent has quit.
 */
export function agentCommand(args, { env = utf8Environment(), runtime = process.execPath, script = installedScript(env) } = {}) {
  const words = [];
  const override = homeOverride(env);
  const home = resolveAgentHome(env);
  if (override !== null) words.push(`${override.name}=${shellWord(path.resolve(home), true)}`);
  else if (!path.isAbsolute(home)) words.push(`BRISEL_HOME=${shellWord(path.resolve(home), true)}`);
  if (typeof env.NIMBRA_ROOT === 'string' && env.NIMBRA_ROOT !== '') words.push(`NIMBRA_ROOT=${shellWord(env.NIMBRA_ROOT, true)}`);
  words.push(shellWord(runtime, true), shellWord(script, true), ...args.map((arg) => shellWord(arg)));
  return words.join(' ');
}

function noAgentMessage(port) {
  return `no agent is answering on ${LOOPBACK}:${port}; start it with ${agentCommand(['start'])}`;
}

/**
 * A failed call to the daemon as a command reports it (its message), with what the commands that
 * go on need: `reason` (what failed, in a few words), `code` (ECONNREFUSED when nothing listens,
 * EOWNER, ETIMEDOUT, EANSWER for an answer that is not a success…) and `sent`.
 */
function callFailure(port, err) {
  let message = `the agent on ${LOOPBACK}:${port} did not answer: ${err.message}`;
  if (err.code === 'ECONNREFUSED') message = noAgentMessage(port);
  else if (err.code === 'EOWNER' || err.code === 'EANSWER') message = err.message;
  return Object.assign(new CliError(message), { reason: err.message, code: err.code, sent: err.sent === true });
}

/**
 * Calls a control endpoint and resolves its JSON answer, or rejects with a callFailure (and
 * `notAfter`). The request carries a deadline the daemon honours: it is not carried out once the
 * command may have stopped waiting for its answer.
 */
async function callControl(settings, action, fields = {}) {
  const notAfter = Date.now() + CLIENT_TIMEOUT_MS - DEADLINE_MARGIN_MS;
  let answer;
  try {
    answer = await callDaemon(settings.port, 'POST', `/control/${action}`, settings.token, { ...fields, not_after: notAfter });
    if (answer.status !== 200 || !isPlainObject(answer.json)) {
      const detail = typeof answer.json?.error === 'string' ? `: ${answer.json.error}` : '';
      const why = answer.status === 401 ? 'the pill token in config.json was refused' : `status ${answer.status}${detail}`;
      throw Object.assign(new Error(`the agent on ${LOOPBACK}:${settings.port} refused the request (${why})`), { code: 'EANSWER', sent: true });
    }
  } catch (err) {
    throw Object.assign(callFailure(settings.port, err), { notAfter });
  }
  return answer.json;
}

/**
 * The process id in <home>/daemon.pid when it names a live daemon of this agent run by this user
 * (real and effective uid ours, and its command line that of the daemon), else null: a file left
 * by a daemon that was killed can name any process by now.
 */
function runningDaemon(home) {
  let text;
  try {
    text = readSmallFile(path.join(home, PID_FILE), 32);
  } catch {
    return null;
  }
  if (!/^[1-9][0-9]{0,9}\n?$/.test(text)) return null;
  const pid = Number(text.trim());
  try {
    const uids = /^Uid:\s+(\d+)\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    if (uids === null || Number(uids[1]) !== process.getuid() || Number(uids[2]) !== process.getuid()) return null;
    return isDaemonCommandLine(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')) ? pid : null;
  } catch {
    return null; // gone, or a system without /proc, where it cannot be told apart from another process
  }
}

/** True for the arguments of this agent's daemon: node running a nimbrad.mjs script with `start`. */
export function isDaemonCommandLine(argv) {
  if (argv.length < 3 || !path.basename(argv[0]).startsWith('node')) return false;
  const script = argv.findIndex((arg, i) => i > 0 && path.basename(arg) === 'nimbrad.mjs');
  return script > 0 && argv[script + 1] === 'start';
}

/** At most `limit` bytes of a file, as UTF-8 text. */
function readSmallFile(file, limit) {
  const fd = fs.openSync(file, fs.constants.O_RDONLY | (fs.constants.O_NOFOLLOW ?? 0) | (fs.constants.O_NONBLOCK ?? 0));
  try {
    const buffer = Buffer.alloc(limit);
    return buffer.toString('utf8', 0, fs.readSync(fd, buffer, 0, limit, null));
  } finally {
    fs.closeSync(fd);
  }
}

// ---------------------------------------------------------------------------
// 10. Commands
// ---------------------------------------------------------------------------

/** The usage text; the last line shows how to run the agent, as no agent command is on PATH. */
function usage() {
  return `usage: nimbrad <command> [options]

commands:
  setup [--mode demo] [--yes] [--json] [--port N]
                    create the agent home and config.json (keeps an existing one)
  start             run the agent daemon (HTTP on 127.0.0.1, the configured port)
  status [--json]   print the running daemon's status document
  link [--json]     print a one-time sign-in address for the cockpit
  kill [SOURCE]     engage the kill switch: no new entries (SOURCE: a word, e.g. tray)
  rearm             release the kill switch
  help              show this text

The agent home is BRISEL_HOME, else NIMBRA_HOME, else ~/.brisel (or ~/.velmora if only it exists).
Run it as: ${agentCommand([])} <command> [options]
`;
}

/** Parses --flag and --option VALUE arguments against a table of known names. */
function parseOptions(args, known) {
  const options = {};
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    const kind = known[arg];
    if (kind === undefined) throw new CliError(`unknown argument: ${arg}\n\n${usage()}`, 2);
    if (kind === 'flag') options[arg.slice(2)] = true;
    else {
      if (i + 1 >= args.length) throw new CliError(`${arg} needs a value`, 2);
      options[arg.slice(2)] = args[++i];
    }
  }
  return options;
}

function cmdSetup(args) {
  const options = parseOptions(args, { '--mode': 'value', '--yes': 'flag', '--json': 'flag', '--port': 'value' });
  const mode = options.mode ?? 'demo';
  if (mode !== 'demo') throw new CliError(`mode "${mode}" is not available: this agent runs a demo account only`, 2);
  let port;
  if (options.port !== undefined) {
    port = /^[0-9]{1,5}$/.test(options.port) ? Number(options.port) : 0;
    if (port < 1 || port > 65535) throw new CliError(`--port must be a number from 1 to 65535`, 2);
  }

  const home = resolveAgentHome();
  ensureHome(home);
  const file = path.join(home, CONFIG_FILE);
  const read = readJsonFile(file);
  if (read.status === 'bad' || (read.status === 'ok' && !isPlainObject(read.value))) {
    throw new CliError(`${file} exists but is not a JSON object (${read.error ?? 'wrong shape'}); fix or remove it first`);
  }
  const created = read.status === 'missing';
  const config = created ? { mode: 'demo', port: DEFAULT_PORT, created_at: new Date().toISOString() } : { ...read.value };
  let changed = created;
  if (port !== undefined && config.port !== port) {
    config.port = port;
    changed = true;
  }
  if (configToken(config) === '') {
    config.secrets = { ...(isPlainObject(config.secrets) ? config.secrets : {}), pill_token: randomToken() };
    changed = true;
  }
  if (changed) writeFileAtomic(file, `${JSON.stringify(config, null, 2)}\n`);

  const summary = { home, config: file, port: changed ? configPort(config) : settingsOf(read).port, mode: config.mode ?? 'demo', created };
  if (options.json) process.stdout.write(`${JSON.stringify(summary)}\n`);
  else process.stdout.write(`${created ? 'Created' : 'Kept'} ${file} (port ${summary.port}, ${summary.mode} mode)\n`);
  return 0;
}

async function cmdStart(args) {
  if (args.length > 0) throw new CliError(`start takes no arguments\n\n${usage()}`, 2);
  // Each refusal is one line on standard error that names its cause, and the process ends at once.
  const home = resolveAgentHome();
  const file = path.join(home, CONFIG_FILE);
  const read = readJsonFile(file);
  if (read.status === 'missing') throw new CliError(`${file} does not exist; create it with ${agentCommand(['setup'])}`);
  if (read.status === 'bad') throw new CliError(`cannot read ${file}: ${read.error}; fix it, or move it away and create a new one with ${agentCommand(['setup'])}`);
  if (!isPlainObject(read.value)) throw new CliError(`cannot read ${file}: it holds no JSON object; fix it, or move it away and create a new one with ${agentCommand(['setup'])}`);
  const { port, token } = settingsOf(read);
  if (token === '') throw new CliError(`${file} has no pill token; add one with ${agentCommand(['setup'])}`);
  if (port === 0) throw new CliError(`${file} names port 0, which cannot be served`);
  try {
    checkWritable(home);
  } catch (err) {
    throw new CliError(`the agent home ${home} is not writable (${errorCode(err)}), so the kill switch could not be stored there`);
  }

  const daemon = new Daemon({ home, port, token });
  try {
    await daemon.listen();
  } catch (err) {
    if (err.code === 'EADDRINUSE') {
      throw new CliError(`port ${port} on ${LOOPBACK} is already in use: another program holds it (to use another port, set "port" in ${file})`);
    }
    throw new CliError(`cannot listen on ${LOOPBACK}:${port}: ${err.message}`);
  }
  for (const stream of [process.stdout, process.stderr]) stream.on('error', () => {}); // keep serving when the log's reader is gone
  daemon.startTimers();
  log(`started version ${VERSION} pid ${process.pid} home ${home}`);
  if (process.env.NIMBRA_ROOT) log(`agent root ${process.env.NIMBRA_ROOT}`);
  log(`listening on http://${LOOPBACK}:${port}`);
  log(daemon.state.kill_switch.engaged ? `kill switch engaged (stored, source ${daemon.state.kill_switch.source})` : 'armed: taking new entries');
  watchParent(process.env.NIMBRA_PARENT_PID);
  for (const signal of ['SIGTERM', 'SIGINT']) {
    process.on(signal, () => {
      log(`stopping on ${signal}`);
      process.exit(0);
    });
  }
  // SIGUSR2, not SIGUSR1, which node keeps for its inspector. Its handler is in place before the
  // pid file names this process: the signal's default action would end it.
  process.on('SIGUSR2', () => daemon.applyStoredKill());
  process.on('exit', () => daemon.removePidFile());
  daemon.writePidFile();
  return new Promise(() => {}); // serves until the process ends
}

async function cmdLink(args) {
  const options = parseOptions(args, { '--json': 'flag' });
  const settings = loadSettings(resolveAgentHome());
  const answer = await callControl(settings, 'ticket');
  if (typeof answer.ticket !== 'string') throw new CliError('the agent gave no sign-in ticket');
  const login = `http://${LOOPBACK}:${settings.port}/login?ticket=${encodeURIComponent(answer.ticket)}`;
  process.stdout.write(options.json ? `${JSON.stringify({ login })}\n` : `${login}\n`);
  return 0;
}

/** Stores the kill switch in state.json; throws what the user is told when it cannot (`why`: what came before). */
function storeKillSwitch(home, engaged, source, why) {
  const { state } = loadState(home);
  try {
    saveState(home, { ...state, kill_switch: killSwitchRecord(engaged, source) });
  } catch (err) {
    const what = engaged ? 'the kill switch did not engage' : 'the agent was not re-armed';
    throw new CliError(`${what}: ${why} and ${path.join(home, STATE_FILE)} could not be written (${errorCode(err)})`);
  }
}

/**
 * The kill switch after its HTTP call failed in any way (`failure`): stored as engaged in
 * state.json, and the daemon that daemon.pid names told with SIGUSR2 to apply it (a flood of
 * connections or a stopped daemon cannot hold a signal back). Returns what happened, for the
 * command's line; throws when it could not be stored, as nothing engaged then.
 */
function engageWithoutAnswer(home, source, failure) {
  const pid = runningDaemon(home);
  const refused = failure.code === 'ECONNREFUSED';
  const failed = `the HTTP call failed: ${failure.reason}`;
  storeKillSwitch(home, true, source, refused && pid === null ? 'no agent is running' : `${failed},`);
  if (pid === null) return refused ? 'no daemon running' : `no daemon running; ${failed}`;
  try {
    process.kill(pid, 'SIGUSR2');
  } catch (err) {
    return `the daemon could not be signalled (${errorCode(err)}); ${failed}`;
  }
  return `the daemon was signalled: ${failed}`;
}

async function cmdKill(args) {
  if (args.length > 1) throw new CliError(`kill takes one source word\n\n${usage()}`, 2);
  const source = args[0] ?? 'cli';
  if (!SOURCE_WORD.test(source)) throw new CliError(`bad source word: ${source}`, 2);
  const home = resolveAgentHome();
  let answer;
  try {
    answer = await callControl(loadSettings(home), 'kill', { source });
  } catch (failure) {
    if (failure.reason === undefined) throw failure;
    process.stdout.write(`Kill switch engaged (${source}): no new entries (stored; ${engageWithoutAnswer(home, source, failure)})\n`);
    return 0;
  }
  process.stdout.write(`Kill switch engaged (${source}): no new entries\n`);
  // One line whose prefix the desktop shell looks for: engaged, but only until the agent restarts.
  if (answer.saved === false) process.stderr.write(`nimbrad kill: warning: not saved: ${notSavedWarning(errorCode({ code: answer.code }))}\n`);
  return 0;
}

/**
 * Re-arms through the daemon, or in state.json when nothing listens and no daemon of this agent
 * runs. A request that got no answer in time may still be carried out until its deadline: exit 3.
 */
async function cmdRearm(args) {
  if (args.length > 0) throw new CliError(`rearm takes no arguments\n\n${usage()}`, 2);
  const home = resolveAgentHome();
  const settings = loadSettings(home);
  try {
    await callControl(settings, 'rearm');
  } catch (failure) {
    if (failure.code === 'ETIMEDOUT' && failure.sent) {
      throw new CliError(`the agent on ${LOOPBACK}:${settings.port} did not answer in time (${failure.reason}); the request expires at ${new Date(failure.notAfter).toISOString()} unless it was already carried out`, 3);
    }
    if (failure.code !== 'ECONNREFUSED') throw failure;
    const pid = runningDaemon(home);
    if (pid !== null) throw new CliError(`the agent was not re-armed: its daemon (pid ${pid}) runs but nothing answers on ${LOOPBACK}:${settings.port}`);
    storeKillSwitch(home, false, 'cli', 'no agent is running');
    process.stdout.write('Re-armed: new entries allowed (stored; no daemon running)\n');
    return 0;
  }
  process.stdout.write('Re-armed: new entries allowed\n');
  return 0;
}

async function cmdStatus(args) {
  const options = parseOptions(args, { '--json': 'flag' });
  const settings = loadSettings(resolveAgentHome());
  let answer;
  try {
    answer = await callDaemon(settings.port, 'GET', '/pill', settings.token);
  } catch (err) {
    throw callFailure(settings.port, err);
  }
  if (answer.status !== 200 || !isPlainObject(answer.json)) throw new CliError(`the agent refused the status request (status ${answer.status})`);
  const s = answer.json;
  if (options.json) process.stdout.write(`${JSON.stringify(s)}\n`);
  else {
    const equity = Array.isArray(s.accounts) && s.accounts[0] ? s.accounts[0].equity : null;
    process.stdout.write(`${s.ok ? 'ok' : 'stale'} · equity ${equity} · ${s.symbols?.length ?? 0} position(s) · pulse ${s.pulse_age_s}s${s.problem ? ` · ${s.problem}` : ''}\n`);
  }
  return 0;
}

const COMMANDS = {
  setup: cmdSetup,
  start: cmdStart,
  status: cmdStatus,
  link: cmdLink,
  kill: cmdKill,
  rearm: cmdRearm,
};

export async function main(argv) {
  const [command, ...args] = argv;
  if (command === 'help' || command === '--help' || command === '-h') {
    process.stdout.write(usage());
    return 0;
  }
  if (command === undefined || !Object.hasOwn(COMMANDS, command)) {
    process.stderr.write(`${command === undefined ? 'no command given' : `unknown command: ${command}`}\n\n${usage()}`);
    return 2;
  }
  try {
    return await COMMANDS[command](args);
  } catch (err) {
    process.stderr.write(`nimbrad ${command}: ${err.message}\n`);
    return err instanceof CliError ? err.status : 1;
  }
}

// ---------------------------------------------------------------------------
// 11. Entry point (only when run as a script; tests import the functions above)
// ---------------------------------------------------------------------------

function runAsScript() {
  if (!process.argv[1]) return false;
  try {
    return fs.realpathSync(process.argv[1]) === fs.realpathSync(fileURLToPath(import.meta.url));
  } catch {
    return false;
  }
}

if (runAsScript()) {
  main(process.argv.slice(2)).then((status) => {
    process.exitCode = status;
  });
}
