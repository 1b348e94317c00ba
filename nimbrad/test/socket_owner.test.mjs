// Who holds the far end of a loopback connection, read from the kernel's TCP tables.
import test from 'node:test';
import assert from 'node:assert/strict';
import os from 'node:os';
import { tcpTableRows, serverSide } from '../src/socket_owner.mjs';

// /proc/net/tcp and tcp6 as a little-endian machine writes them: 127.0.0.1 is 0100007F, port 8754
// is 2232; the client's ports are D431 (54321) and D432 (54322).
const TCP_TABLE = `  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode
   0: 0100007F:2232 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4001 1 0000000000000000 100 0 0 10 0
   1: 0100007F:2232 0100007F:D432 06 00000000:00000000 03:00001772 00000000     0        0 0 3 0000000000000000
   2: 0100007F:2232 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 4002 1 0000000000000000 20 4 30 10 -1
   3: 0100007F:D431 0100007F:2232 01 00000000:00000000 00:00000000 00000000     0        0 4003 1 0000000000000000 20 4 30 10 -1
   4: 0100007F:2232 0100007F:D433 01 00000000:00000000 00:00000000 00000000 65534        0 0 1 0000000000000000 20 4 30 10 -1
   5: 0100007F:2233 0100007F:D434 03 00000000:00000000 00:00000000 00000000 65534        0 not-a-row
  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode
   0: 0000000000000000FFFF00000100007F:2234 0000000000000000FFFF00000100007F:D435 01 00000000:00000000 00:00000000 00000000 65534        0 4004 1 0000000000000000 20 4 30 10 -1
`;

test('the owner of the far end of a loopback connection is read from the kernel\'s tables', { skip: os.endianness() !== 'LE' && 'the table is written as a little-endian machine writes it' }, () => {
  const rows = tcpTableRows(TCP_TABLE);
  assert.equal(rows.length, 6, 'the headings and the broken line are no rows');
  const cases = [
    { name: 'accepted by a program of uid 1000', port: 8754, local: 54321, side: { uid: 1000, accepted: true } },
    { name: 'the ports the other way round: the client\'s own end', port: 54321, local: 8754, side: { uid: 0, accepted: true } },
    { name: 'not accepted yet: the listener\'s uid, no inode', port: 8754, local: 54323, side: { uid: 65534, accepted: false } },
    { name: 'a closed connection\'s remnant belongs to nobody', port: 8754, local: 54322, side: null },
    { name: 'a program listening on "::" (the IPv6 table)', port: 8756, local: 54325, side: { uid: 65534, accepted: true } },
    { name: 'not listed', port: 8754, local: 40000, side: null },
    { name: 'a line that is no row', port: 8755, local: 54324, side: null },
  ];
  for (const c of cases) assert.deepEqual(serverSide(rows, c.port, c.local), c.side, c.name);
});
