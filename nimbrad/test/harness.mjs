// Shared test harness: runs the agent's entry script (src/nimbrad.mjs, or another script such as the
// bundle) with node in a private home.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const SCRIPT = fileURLToPath(new URL('../src/nimbrad.mjs', import.meta.url));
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

// Another local account, for programs the agent must not trust: "nobody", run with setpriv by the
// machine's node (the test's own node may sit where that account cannot read it).
export const OTHER_UID = 65534;
const OTHER_USER_NODE = '/usr/bin/node';
const OTHER_USER_SCRIPT = fileURLToPath(new URL('./other_user.mjs', import.meta.url));

/** Why tests that run a program as another account are skipped here, or false. */
export const otherUserSkip = process.getuid?.() !== 0
  ? 'runs a program as another account, which needs root'
  : !fs.existsSync(OTHER_USER_NODE) && `runs ${OTHER_USER_NODE} as another account, and there is none`;

/** A folder that the other account can write, with the script it runs (test/other_user.mjs). */
export function otherUserFolder(t) {
  const dir = tempDir(t);
  fs.chmodSync(dir, 0o777);
  const script = path.join(dir, 'other_user.mjs');
  fs.copyFileSync(OTHER_USER_SCRIPT, script);
  fs.chmodSync(script, 0o644);
  return { dir, script };
}

/**
 * Starts test/other_user.mjs (or `script`) with `args`, as the other account when `otherUser`
 * (then `script` must lie in an otherUserFolder), and waits for the line `ready` (a pattern) on
 * its standard output; `lines()` gives what it has written so far. Killed when the test ends.
 */
export async function startHelper(t, args, { script = OTHER_USER_SCRIPT, otherUser = false, ready = /^ready$/m } = {}) {
  const [command, argv] = otherUser
    ? ['setpriv', [`--reuid=${OTHER_UID}`, `--regid=${OTHER_UID}`, '--clear-groups', OTHER_USER_NODE, script, ...args]]
    : [NODE, [script, ...args]];
  const child = spawn(command, argv, { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  t.after(() => child.kill('SIGKILL'));
  const what = `${path.basename(script)} ${args.join(' ')}`;
  await waitFor(`${what} to begin`, () => ready.test(output) || child.exitCode !== null);
  if (child.exitCode !== null) throw new Error(`${what} ended: ${output}`);
  return { child, pid: child.pid, lines: () => output.split('\n').filter(Boolean), exited };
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
 * The program and arguments that run the agent with `args`; with `umask` (a number) or
 * `fileLimit` (how many descriptors it may hold) set, through a shell that sets them and then
 * execs it, so that the child is the agent itself.
 */
function agentCommandLine(args, { umask, fileLimit, script = SCRIPT } = {}) {
  const settings = [];
  if (umask !== undefined) settings.push(`umask ${umask.toString(8).padStart(4, '0')}`);
  if (fileLimit !== undefined) settings.push(`ulimit -n ${fileLimit}`);
  if (settings.length === 0) return [NODE, [script, ...args]];
  return ['/bin/sh', ['-c', `${settings.join(' && ')} && exec "$@"`, 'sh', NODE, script, ...args]];
}

/**
 * Runs one agent command to its end; `user` holds spawn's uid and gid when it runs as another
 * user, `timeout` (ms) ends a command that does not end by itself (then `signal` is set),
 * `umask` is the one it runs with and `script` the agent script it runs.
 */
export function runAgent(args, { env, cwd, user = {}, timeout, umask, script } = {}) {
  return new Promise((resolve, reject) => {
    const [command, argv] = agentCommandLine(args, { umask, script });
    const child = spawn(command, argv, { env, cwd, ...user, timeout, killSignal: 'SIGKILL', stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (status, signal) => resolve({ status, signal, stdout, stderr }));
  });
}

/** The kill switch as state.json in `home` holds it. */
export function storedKillSwitch(home) {
  return JSON.parse(fs.readFileSync(path.join(home, 'state.json'), 'utf8')).kill_switch;
}

/**
 * A home with config.json on a free port, made by the agent's own setup (run by `script`, which
 * the agent's daemon and sign-in then run too).
 */
export async function preparedHome(t, { script } = {}) {
  const home = path.join(tempDir(t), 'home');
  const port = await freePort();
  const env = agentEnv({ BRISEL_HOME: home });
  const setup = await runAgent(['setup', '--mode', 'demo', '--yes', '--json', '--port', String(port)], { env, script });
  if (setup.status !== 0) throw new Error(`setup failed: ${setup.stderr}`);
  const token = JSON.parse(fs.readFileSync(path.join(home, 'config.json'), 'utf8')).secrets.pill_token;
  return { home, port, env, token, user: {}, script, setup };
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

/**
 * Starts the daemon and waits until /health answers; the process is killed when the test ends.
 * With `fileLimit`, the daemon may hold that many descriptors at most. It runs the agent's script.
 */
export async function startDaemon(t, { env, port, user = {}, script }, { extraEnv = {}, fileLimit } = {}) {
  const [command, args] = agentCommandLine(['start'], { fileLimit, script });
  const child = spawn(command, args, { env: { ...env, ...extraEnv }, ...user, stdio: ['ignore', 'pipe', 'pipe'] });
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

/** The problem the kill switch shows while engaged, as the desktop shell looks for it. */
export const KILL_PROBLEM = 'Kill switch engaged: no new entries';

/** The problem in the daemon's /pill document. */
export async function problem(port, token) {
  return JSON.parse((await probe(port, '/pill', { token })).body).problem;
}

/** The "name=value" of the session cookie an answer sets, or null. */
export function sessionCookie(answer) {
  const m = /^(nimbra_session=[A-Za-z0-9_-]+);/.exec(answer.headers['set-cookie'] ?? '');
  return m ? m[1] : null;
}

/** Signs in to the cockpit the way the desktop shell does: the link command, then its address. */
export async function signIn({ port, env, user, script }) {
  const link = await runAgent(['link', '--json'], { env, user, script });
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
