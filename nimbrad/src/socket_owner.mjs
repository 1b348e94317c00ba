// Who accepted our connection: the owner of its far end in the kernel's TCP tables, looked up
// before a command sends the daemon anything.

import fs from 'node:fs';
import os from 'node:os';
import process from 'node:process';
import { LOOPBACK } from './constants.mjs';
import { errorCode } from './error_code.mjs';

// How long a command waits for the program on the port to accept its connection before it
// judges the owner of the accepted-to-be socket as it is listed then.
const OWNER_WAIT_MS = 500;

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
export async function foreignOwner(port, localPort) {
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
