// Shared test harness: runs the real agent script with node in a private home.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const SCRIPT = fileURLToPath(new URL('../nimbrad.mjs', import.meta.url));
export const NODE = process.env.NIMBRAD_NODE || process.execPath;

/** A fresh temporary folder, removed when the test ends (also when a test left it read-only). */
export function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbrad-test-'));
  t.after(() => {
    makeWritable(dir);
    fs.rmSync(dir, { recursive: true, force: true });
  });
  return dir;
}

function makeWritable(dir) {
  try {
    fs.chmodSync(dir, 0o700);
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      if (entry.isDirectory()) makeWritable(path.join(dir, entry.name));
    }
  } catch {
    // Removal reports what is left.
  }
}

/** A port that was free a moment ago on 127.0.0.1. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** An environment with only what the agent needs, so the developer's own home never leaks in. */
export function agentEnv(extra) {
  return { PATH: process.env.PATH, ...extra };
}

/**
 * Runs one agent command to its end; `user` holds spawn's uid and gid when it runs as another
 * user, and `timeout` (ms) ends a command that does not end by itself (then `signal` is set).
 */
export function runAgent(args, { env, cwd, user = {}, timeout } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(NODE, [SCRIPT, ...args], { env, cwd, ...user, timeout, killSignal: 'SIGKILL', stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (status, signal) => resolve({ status, signal, stdout, stderr }));
  });
}

/** A home with config.json on a free port, made by the agent's own setup. */
export async function preparedHome(t) {
  const home = path.join(tempDir(t), 'home');
  const port = await freePort();
  const env = agentEnv({ BRISEL_HOME: home });
  const setup = await runAgent(['setup', '--mode', 'demo', '--yes', '--json', '--port', String(port)], { env });
  if (setup.status !== 0) throw new Error(`setup failed: ${setup.stderr}`);
  const token = JSON.parse(fs.readFileSync(path.join(home, 'config.json'), 'utf8')).secrets.pill_token;
  return { home, port, env, token, user: {} };
}

/**
 * A prepared home whose agent runs as a user for whom a folder's mode bits hold: root writes
 * into a read-only folder, so under root the home goes to "nobody", who runs the agent
 * (commands and daemon take `user`).
 */
export async function unprivilegedHome(t) {
  const agent = await preparedHome(t);
  if (process.getuid() !== 0) return agent;
  const user = { uid: 65534, gid: 65534 };
  fs.chmodSync(path.dirname(agent.home), 0o711);
  for (const name of ['', 'config.json']) fs.chownSync(path.join(agent.home, name), user.uid, user.gid);
  return { ...agent, user };
}

/** One HTTP exchange written by hand on a TCP socket; resolves once the server closes it. */
export function rawExchange(port, request, timeoutMs = 5000) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`no close within ${timeoutMs} ms; got ${Buffer.concat(chunks)}`));
    }, timeoutMs);
    socket.on('connect', () => socket.write(request));
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', (err) => {
      clearTimeout(timer);
      reject(err);
    });
    socket.on('end', () => {
      clearTimeout(timer);
      socket.destroy();
      const text = Buffer.concat(chunks).toString('utf8');
      const split = text.indexOf('\r\n\r\n');
      const head = text.slice(0, split).split('\r\n');
      const headers = {};
      for (const line of head.slice(1)) {
        const colon = line.indexOf(':');
        const name = line.slice(0, colon).trim().toLowerCase();
        headers[name] = headers[name] ? `${headers[name]}\n${line.slice(colon + 1).trim()}` : line.slice(colon + 1).trim();
      }
      const status = Number(head[0].split(' ')[1]);
      resolve({ statusLine: head[0], status, headers, body: text.slice(split + 4) });
    });
  });
}

/** A request the way the desktop shell's probe sends it (HTTP/1.0, Host 127.0.0.1). */
export function probe(port, pathName, { token, headers = {}, method = 'GET', body = '' } = {}) {
  let text = `${method} ${pathName} HTTP/1.0\r\nHost: 127.0.0.1\r\n`;
  if (token !== undefined) text += `Authorization: Bearer ${token}\r\n`;
  for (const [name, value] of Object.entries(headers)) text += `${name}: ${value}\r\n`;
  if (method !== 'GET') text += `Content-Length: ${Buffer.byteLength(body)}\r\n`;
  return rawExchange(port, `${text}\r\n${body}`);
}

/** Starts the daemon and waits until /health answers; the process is killed when the test ends. */
export async function startDaemon(t, { env, port, user = {} }, { extraEnv = {} } = {}) {
  const child = spawn(NODE, [SCRIPT, 'start'], { env: { ...env, ...extraEnv }, ...user, stdio: ['ignore', 'pipe', 'pipe'] });
  const daemon = { child, output: '', exited: null };
  child.stdout.on('data', (d) => (daemon.output += d));
  child.stderr.on('data', (d) => (daemon.output += d));
  daemon.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  t.after(() => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  });
  for (let attempt = 0; attempt < 100; attempt++) {
    if (child.exitCode !== null) throw new Error(`daemon exited early: ${daemon.output}`);
    try {
      const answer = await probe(port, '/health');
      if (answer.status === 200) return daemon;
    } catch {
      // not up yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`daemon did not come up: ${daemon.output}`);
}

/** The "name=value" of the session cookie an answer sets, or null. */
export function sessionCookie(answer) {
  const m = /^(nimbra_session=[A-Za-z0-9_-]+);/.exec(answer.headers['set-cookie'] ?? '');
  return m ? m[1] : null;
}

/** Signs in to the cockpit the way the desktop shell does: the link command, then its address. */
export async function signIn({ port, env, user }) {
  const link = await runAgent(['link', '--json'], { env, user });
  if (link.status !== 0) throw new Error(`link failed: ${link.stderr}`);
  const login = new URL(JSON.parse(link.stdout).login);
  const answer = await probe(port, login.pathname + login.search);
  return { answer, cookie: sessionCookie(answer), login, stdout: link.stdout };
}

/**
 * Waits until `check` (sync or async) returns something other than undefined or false, and
 * returns that; throws naming `what` after `timeoutMs`, a bound far above the usual wait.
 */
export async function waitFor(what, check, timeoutMs = 15_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value !== undefined && value !== false) return value;
    if (Date.now() > end) throw new Error(`waited ${timeoutMs} ms for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Stops a daemon and waits for its end. */
export async function stopDaemon(daemon) {
  daemon.child.kill('SIGTERM');
  return daemon.exited;
}
