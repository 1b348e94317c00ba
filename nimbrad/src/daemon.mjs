// The HTTP daemon: its routes, the guards in front of them, the stored kill switch it changes,
// daemon.pid, and the watch on the program that started it.

import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import process from 'node:process';
import { writeFileAtomic } from './atomic_file.mjs';
import { cockpitPage, messagePage, SIGNED_OUT_TITLE, SIGNED_OUT_TEXT, STALE_LINK_TEXT } from './cockpit_page.mjs';
import { VERSION, STATE_FILE, PID_FILE, LOOPBACK, SOURCE_WORD } from './constants.mjs';
import { errorCode } from './error_code.mjs';
import { loadState, saveState, killSwitchRecord, notSavedWarning } from './home.mjs';
import { isPlainObject } from './json_file.mjs';
import { log, logError } from './log.mjs';
import { DemoMarket } from './market.mjs';
import { isLoopbackHost, isSameOrigin, secretMatches, bearerToken, cookieValue } from './request_guards.mjs';
import { SecretStore } from './sessions.mjs';

const SESSION_COOKIE = 'nimbra_session';
const TICKET_TTL_MS = 60_000;
const SESSION_TTL_MS = 12 * 60 * 60 * 1000;
const MAX_TICKETS = 16;
const MAX_SESSIONS = 32;
const TICK_MS = 1000;
const PULSE_INTERVAL_MS = 5000;
const PARENT_CHECK_MS = 1000;

// The daemon's connections: at most this many at once (a flood then costs it no descriptors),
// each closed once idle or slow.
const MAX_CONNECTIONS = 256;

const IDLE_SOCKET_MS = 5000;
const HEADERS_TIMEOUT_MS = 5000;
const REQUEST_TIMEOUT_MS = 10_000;
const CONNECTIONS_CHECK_MS = 1000;
const MAX_REQUEST_BODY = 4096;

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
export class Daemon {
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
export function watchParent(raw) {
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
