// The commands' client for a running daemon: one checked request, its failures as the commands
// report them, and the daemon that daemon.pid names.

import http from 'node:http';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import process from 'node:process';
import { agentCommand } from './agent_command.mjs';
import { CliError } from './cli_error.mjs';
import { PID_FILE, LOOPBACK } from './constants.mjs';
import { isPlainObject } from './json_file.mjs';
import { foreignOwner } from './socket_owner.mjs';

const CLIENT_TIMEOUT_MS = 3000;

// A command's request may be carried out only this long before the command stops waiting for
// the answer, so that the answer of a request that was carried out still reaches it.
const DEADLINE_MARGIN_MS = 1000;

const MAX_RESPONSE_BODY = 65536;

/**
 * One request to the daemon on 127.0.0.1, answered within `timeoutMs`; resolves {status, json}.
 * Not a byte is written before the program that accepted the connection is known to be this
 * user's: the request carries the pill token, a lasting key, and another account may hold the
 * port. A failure rejects with an error whose `sent` says whether the request went out and whose
 * `code` is ECONNREFUSED (nothing listens), EOWNER (someone else's program, or nobody can tell),
 * ETIMEDOUT, or the socket's own.
 */
export function callDaemon(port, method, pathName, token, body, timeoutMs = CLIENT_TIMEOUT_MS) {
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

function noAgentMessage(port) {
  return `no agent is answering on ${LOOPBACK}:${port}; start it with ${agentCommand(['start'])}`;
}

/**
 * A failed call to the daemon as a command reports it (its message), with what the commands that
 * go on need: `reason` (what failed, in a few words), `code` (ECONNREFUSED when nothing listens,
 * EOWNER, ETIMEDOUT, EANSWER for an answer that is not a success…) and `sent`.
 */
export function callFailure(port, err) {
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
export async function callControl(settings, action, fields = {}) {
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
export function runningDaemon(home) {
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
