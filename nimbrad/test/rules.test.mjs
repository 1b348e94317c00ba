// Pure rules of the agent, by table: home resolution, request guards, config reading.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  resolveAgentHome, isLoopbackHost, isSameOrigin, configPort, configToken, secretMatches, bearerToken,
  DemoMarket, KILL_PROBLEM, SecretStore, tcpTableRows, serverSide, isDaemonCommandLine,
  installedScript,
} from '../nimbrad.mjs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import os from 'node:os';

test('agent home resolution follows the shared rule', () => {
  const cases = [
    { name: 'BRISEL_HOME wins', env: { BRISEL_HOME: '/x', NIMBRA_HOME: '/y', HOME: '/h' }, existing: [], home: '/x' },
    { name: 'empty BRISEL_HOME falls to NIMBRA_HOME', env: { BRISEL_HOME: '', NIMBRA_HOME: '/tmp/a' }, existing: [], home: '/tmp/a' },
    { name: 'empty overrides fall to HOME', env: { BRISEL_HOME: '', NIMBRA_HOME: '', HOME: '/u' }, existing: [], home: '/u/.brisel' },
    { name: 'both candidates exist', env: { HOME: '/u' }, existing: ['/u/.brisel', '/u/.velmora'], home: '/u/.brisel' },
    { name: 'only .velmora exists', env: { HOME: '/u' }, existing: ['/u/.velmora'], home: '/u/.velmora' },
    { name: 'neither exists', env: { HOME: '/u' }, existing: [], home: '/u/.brisel' },
    { name: 'HOME unset, USERPROFILE set', env: { USERPROFILE: 'C:\\Users\\u' }, existing: [], home: 'C:\\Users\\u/.brisel' },
    { name: 'nothing set', env: {}, existing: [], home: '.brisel' },
    { name: 'empty HOME is accepted, USERPROFILE ignored', env: { HOME: '', USERPROFILE: '/w' }, existing: [], home: '.brisel' },
    { name: 'empty HOME with only .velmora', env: { HOME: '' }, existing: ['.velmora'], home: '.velmora' },
  ];
  for (const c of cases) {
    assert.equal(resolveAgentHome(c.env, (p) => c.existing.includes(p)), c.home, c.name);
  }
});

test('only loopback Host headers pass the rebinding guard', () => {
  const cases = [
    ['127.0.0.1', true], ['127.0.0.1:8754', true], ['localhost', true], ['LOCALHOST:80', true],
    ['[::1]', true], ['[::1]:8754', true],
    [undefined, false], ['', false], ['evil.example', false], ['evil.example:8754', false],
    ['localhost.evil.example', false], ['127.0.0.1.nip.io', false], ['127.0.0.2', false],
    ['127.0.0.1:99999', false], ['127.0.0.1:', false], ['127.0.0.1:80:80', false], ['[::2]', false],
    ['0.0.0.0', false], ['::1', false],
  ];
  for (const [host, expected] of cases) assert.equal(isLoopbackHost(host), expected, `Host ${JSON.stringify(host)}`);
});

test('state-changing cockpit requests must come from the cockpit itself', () => {
  const cases = [
    [{}, true],
    [{ origin: 'http://127.0.0.1:8754' }, true],
    [{ origin: 'http://localhost:8754' }, true],
    [{ origin: 'http://127.0.0.1:8754', 'sec-fetch-site': 'same-origin' }, true],
    [{ origin: 'http://127.0.0.1:3000' }, false],
    [{ origin: 'http://evil.example' }, false],
    [{ origin: 'null' }, false],
    [{ origin: 'https://127.0.0.1:8754' }, false],
    [{ 'sec-fetch-site': 'cross-site' }, false],
    [{ 'sec-fetch-site': 'same-site', origin: 'http://127.0.0.1:8754' }, false],
  ];
  for (const [headers, expected] of cases) assert.equal(isSameOrigin(headers, 8754), expected, JSON.stringify(headers));
});

test('config.json is read like the desktop shell reads it', () => {
  const ports = [
    [{ port: 9100 }, 9100], [{ port: 70000 }, 4464], [{ port: -1 }, 8754], [{ port: '9000' }, 8754],
    [{ port: 9100.5 }, 8754], [{}, 8754], [null, 8754], [[9100], 8754], [{ port: 2 ** 40 + 8 }, 8],
  ];
  for (const [config, port] of ports) assert.equal(configPort(config), port, JSON.stringify(config));
  const tokens = [
    [{ secrets: { pill_token: ' t\n' } }, ' t\n'], [{ secrets: 'x' }, ''], [{ secrets: { pill_token: 5 } }, ''],
    [{ secrets: [] }, ''], [null, ''],
  ];
  for (const [config, token] of tokens) assert.equal(configToken(config), token, JSON.stringify(config));
});

test('secrets compare only when present and equal', () => {
  assert.equal(secretMatches('abc', 'abc'), true);
  for (const presented of ['', 'abd', 'ab', 'abcd', null, undefined]) {
    assert.equal(secretMatches(presented, 'abc'), false, String(presented));
  }
  assert.equal(secretMatches('', ''), false, 'an empty expected secret never matches');
  assert.equal(bearerToken('Bearer abc'), 'abc');
  assert.equal(bearerToken('Bearer '), '');
  assert.equal(bearerToken('Basic abc'), null);
  assert.equal(bearerToken('Bearer  abc'), ' abc', 'nothing is trimmed after "Bearer "');
  assert.equal(bearerToken('Bearer abc '), 'abc ');
  assert.equal(bearerToken('bearer abc'), null);
  assert.equal(bearerToken('Bearerabc'), null);
  assert.equal(bearerToken(undefined), null);
});

test('the demo account opens no new entries while the kill switch is engaged', () => {
  let seed = 7;
  const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  const market = new DemoMarket({ killSwitch: { engaged: true, source: 'tray', changed_at: null }, random });
  const equities = new Set();
  for (let i = 0; i < 500; i++) {
    market.tick();
    equities.add(market.equity());
  }
  assert.equal(market.positions.length, 0);
  assert.equal(market.pill().problem, KILL_PROBLEM);

  market.setKillSwitch({ engaged: false, source: 'cli', changed_at: null });
  for (let i = 0; i < 500; i++) {
    market.tick();
    equities.add(market.equity());
  }
  assert.ok(market.events.some((e) => e.text.startsWith('Opened')), 'positions open once re-armed');
  assert.ok(equities.size > 10, 'equity moves');
  assert.equal(market.pill().problem, null);
});

test('the heartbeat goes stale when pulses stop', () => {
  let now = 1_000_000;
  const market = new DemoMarket({ now: () => now });
  assert.equal(market.pill().ok, true);
  now += 19_999;
  assert.deepEqual([market.pill().ok, market.pill().pulse_age_s], [true, 19]);
  now += 30_000;
  const pill = market.pill();
  assert.deepEqual([pill.ok, pill.pulse_age_s, pill.problem], [false, 49, 'No heartbeat for 49s']);
  market.pulse();
  assert.deepEqual([market.pill().ok, market.pill().pulse_age_s], [true, 0]);
});

test('sign-in secrets are single use, expire and are bounded in number', () => {
  let now = 0;
  const store = new SecretStore(60_000, 3, () => now);
  const ticket = store.issue();
  assert.equal(store.valid(ticket), true);
  assert.equal(store.consume(ticket), true);
  assert.equal(store.consume(ticket), false, 'second use');

  const late = store.issue();
  now += 60_000;
  assert.equal(store.consume(late), false, 'expired at its deadline');

  const issued = [store.issue(), store.issue(), store.issue(), store.issue()];
  assert.deepEqual(issued.map((s) => store.valid(s)), [false, true, true, true], 'the oldest goes when full');
  for (const bad of ['', null, undefined, 42, issued[1].slice(1)]) assert.equal(store.consume(bad), false, String(bad));
  assert.equal(store.valid(issued[1]), true, 'bad attempts consume nothing');
});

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

test('only the command line of this agent\'s daemon counts as the daemon', () => {
  const cases = [
    [['/usr/bin/node', '/opt/brisel/resources/nimbrad/nimbrad.mjs', 'start', ''], true],
    [['/opt/brisel/node', '--max-old-space-size=64', 'nimbrad.mjs', 'start'], true],
    [['node', '/x/nimbrad.mjs', 'kill', 'tray'], false],
    [['node', '/x/nimbrad.mjs'], false],
    [['node', '-e', 'setInterval(() => {}, 1000)', 'nimbrad.mjs'], false],
    [['python3', '/x/nimbrad.mjs', 'start'], false],
    [['node', '/x/not-nimbrad.mjs', 'start'], false],
    [['node', '/x/nimbrad.mjs/other.mjs', 'start'], false],
    [[], false],
  ];
  for (const [argv, expected] of cases) assert.equal(isDaemonCommandLine(argv), expected, argv.join(' '));
});

test('the command a user is told to run names the installed script, which outlives a private copy', () => {
  const running = fileURLToPath(new URL('../nimbrad.mjs', import.meta.url));
  const cases = [
    { name: 'the agent root holds the script', env: { NIMBRA_ROOT: '/opt/brisel/resources/nimbrad' }, existing: ['/opt/brisel/resources/nimbrad/nimbrad.mjs'], script: '/opt/brisel/resources/nimbrad/nimbrad.mjs' },
    { name: 'the agent root lacks it', env: { NIMBRA_ROOT: '/gone' }, existing: [], script: running },
    { name: 'no agent root', env: {}, existing: [], script: running },
    { name: 'an empty agent root', env: { NIMBRA_ROOT: '' }, existing: [''], script: running },
  ];
  for (const c of cases) {
    assert.equal(installedScript(c.env, (p) => c.existing.includes(p)), c.script, c.name);
  }
  assert.equal(path.basename(running), 'nimbrad.mjs');
});
