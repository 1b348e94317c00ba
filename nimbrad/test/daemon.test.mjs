// The daemon: its HTTP interface over real sockets, the stored kill switch it keeps across restarts,
// daemon.pid, the parent watch, and a flood of connections from another account.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import {
  NODE, otherUserSkip, otherUserFolder, startHelper, runAgent, storedKillSwitch, preparedHome, unprivilegedHome,
  rawExchange, probe, startDaemon, KILL_PROBLEM, problem, sessionCookie, signIn, waitFor, stopDaemon,
} from './harness.mjs';

test('daemon interface', async (t) => {
  const agent = await preparedHome(t);
  const { port, token, env } = agent;
  const daemon = await startDaemon(t, agent);
  const secrets = [token];

  await t.test('answers the shell probe with a reason phrase and closes the connection', async () => {
    const answer = await rawExchange(port, 'GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n');
    assert.equal(answer.statusLine, 'HTTP/1.1 200 OK');
    assert.equal(answer.headers.connection, 'close');
    assert.equal(JSON.parse(answer.body).ok, true);
  });

  await t.test('refuses requests for any host but a loopback name', async () => {
    const cases = [
      ['evil.example', 421], ['evil.example:' + port, 421], ['localhost.evil.example', 421], ['127.0.0.1:' + port, 200],
      ['localhost', 200], ['[::1]:' + port, 200],
    ];
    for (const [host, status] of cases) {
      const answer = await rawExchange(port, `GET /health HTTP/1.1\r\nHost: ${host}\r\n\r\n`);
      assert.equal(answer.status, status, `Host ${host}`);
      assert.equal(answer.headers.connection, 'close', `Host ${host}: closed even for HTTP/1.1`);
    }
    const noHost = await rawExchange(port, 'GET /health HTTP/1.0\r\n\r\n');
    assert.equal(noHost.status, 421, 'no Host header');
  });

  await t.test('serves /pill only for the right bearer token', async () => {
    const refused = [
      ['no header', undefined],
      ['empty token', ''],
      ['wrong token', 'x'.repeat(token.length)],
      ['token prefix', token.slice(0, -1)],
      ['token plus more', token + 'x'],
    ];
    for (const [name, presented] of refused) {
      const answer = await probe(port, '/pill', { token: presented });
      assert.equal(answer.status, 401, name);
      assert.match(answer.statusLine, /^HTTP\/1\.1 401 Unauthorized$/, name);
    }
    const answer = await probe(port, '/pill', { token });
    assert.equal(answer.statusLine, 'HTTP/1.1 200 OK');
    const doc = JSON.parse(answer.body);
    assert.equal(typeof doc.ok, 'boolean');
    assert.equal(doc.ok, true, 'fresh heartbeat right after start');
    assert.ok(Array.isArray(doc.accounts) && doc.accounts.length === 1);
    assert.equal(doc.accounts[0].id, 'demo');
    assert.equal(typeof doc.accounts[0].equity, 'number');
    assert.ok(Array.isArray(doc.symbols) && doc.symbols.every((s) => typeof s === 'string'));
    assert.ok(Number.isInteger(doc.pulse_age_s) && doc.pulse_age_s >= 0);
    assert.equal(doc.problem, null);
  });

  await t.test('the login address signs in once and opens the cockpit', async () => {
    const { answer, cookie, login, stdout } = await signIn(agent);
    assert.equal(stdout.trim().split('\n').length, 1, 'one JSON object on one line');
    assert.equal(login.origin, `http://127.0.0.1:${port}`);
    secrets.push(login.searchParams.get('ticket'));
    assert.equal(answer.statusLine, 'HTTP/1.1 303 See Other');
    assert.equal(answer.headers.location, '/');
    assert.match(answer.headers['set-cookie'], /; HttpOnly/);
    // Lax: sent on the window's top-level navigations back into the cockpit (a reload, a return
    // from the built-in pages), never on another site's subrequests or POSTs.
    assert.match(answer.headers['set-cookie'], /; SameSite=Lax/);
    assert.match(answer.headers['set-cookie'], /; Path=\//);
    assert.ok(cookie);
    secrets.push(cookie.split('=')[1]);

    const page = await probe(port, '/', { headers: { Cookie: cookie } });
    assert.equal(page.status, 200);
    assert.match(page.headers['content-type'], /^text\/html/);
    assert.match(page.body, /Kill switch: stop new entries/);
    const csp = page.headers['content-security-policy'];
    const nonce = /script-src 'nonce-([^']+)'/.exec(csp)?.[1];
    assert.ok(nonce, csp);
    const script = new RegExp(`<script nonce="${nonce}">([\\s\\S]*?)</script>`).exec(page.body)?.[1];
    assert.ok(script, 'the page script carries the nonce its policy names');
    assert.doesNotThrow(() => new vm.Script(script), 'the page script parses');

    const again = await probe(port, login.pathname + login.search);
    assert.equal(again.status, 403, 'a ticket works only once');
    assert.equal(sessionCookie(again), null);
  });

  await t.test('without a session the cockpit says to open it from Brisel', async () => {
    const cases = [
      ['GET', '/', {}],
      ['GET', '/', { Cookie: 'nimbra_session=made-up' }],
      ['GET', '/api/state', {}],
      ['POST', '/api/kill', {}],
      ['GET', '/login?ticket=made-up', {}],
      ['GET', '/login', {}],
    ];
    for (const [method, target, headers] of cases) {
      const answer = await probe(port, target, { method, headers });
      assert.ok([401, 403].includes(answer.status), `${method} ${target}: ${answer.status}`);
      assert.match(answer.body, /Open the cockpit from Brisel/, `${method} ${target}`);
    }
    const pill = JSON.parse((await probe(port, '/pill', { token })).body);
    assert.equal(pill.problem, null, 'refused requests changed nothing');
  });

  await t.test('cockpit buttons change state only from the cockpit origin', async () => {
    const { cookie } = await signIn(agent);
    secrets.push(cookie.split('=')[1]);
    const foreign = [
      ['other site', { Origin: 'http://evil.example' }],
      ['other local port', { Origin: 'http://127.0.0.1:1' }],
      ['opaque origin', { Origin: 'null' }],
      ['cross-site fetch', { 'Sec-Fetch-Site': 'cross-site' }],
    ];
    for (const [name, headers] of foreign) {
      const answer = await probe(port, '/api/kill', { method: 'POST', headers: { Cookie: cookie, ...headers } });
      assert.equal(answer.status, 403, name);
    }
    assert.equal(JSON.parse((await probe(port, '/pill', { token })).body).problem, null);

    // A top-level navigation from another site (the window's built-in pages) carries the Lax
    // cookie: it shows the cockpit and changes nothing.
    const navigation = { Cookie: cookie, 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Mode': 'navigate' };
    assert.equal((await probe(port, '/', { headers: navigation })).status, 200);
    assert.equal(JSON.parse((await probe(port, '/pill', { token })).body).problem, null);

    const getKill = await probe(port, '/api/kill', { headers: { Cookie: cookie } });
    assert.equal(getKill.status, 405, 'GET never changes state');

    const origin = `http://127.0.0.1:${port}`;
    const kill = await probe(port, '/api/kill', { method: 'POST', body: '{}', headers: { Cookie: cookie, Origin: origin } });
    assert.equal(kill.status, 200);
    assert.equal(JSON.parse((await probe(port, '/pill', { token })).body).problem, KILL_PROBLEM);
    const state = JSON.parse((await probe(port, '/api/state', { headers: { Cookie: cookie } })).body);
    assert.deepEqual([state.kill_switch.engaged, state.kill_switch.source], [true, 'cockpit']);

    const rearm = await probe(port, '/api/rearm', { method: 'POST', body: '{}', headers: { Cookie: cookie, Origin: origin } });
    assert.equal(rearm.status, 200);
    assert.equal(JSON.parse((await probe(port, '/pill', { token })).body).problem, null);
  });

  await t.test('kill tray and rearm go through the running daemon', async () => {
    const kill = await runAgent(['kill', 'tray'], { env });
    assert.equal(kill.status, 0, kill.stderr);
    assert.equal(kill.stderr, '', 'no warning when the kill switch is stored');
    let pill = JSON.parse((await probe(port, '/pill', { token })).body);
    assert.equal(pill.problem, KILL_PROBLEM);
    assert.match(daemon.output, /kill switch engaged \(source tray\)/);

    const rearm = await runAgent(['rearm'], { env });
    assert.equal(rearm.status, 0, rearm.stderr);
    pill = JSON.parse((await probe(port, '/pill', { token })).body);
    assert.equal(pill.problem, null);
  });

  await t.test('control endpoints need the pill token and a small body', async () => {
    for (const action of ['kill', 'rearm', 'ticket']) {
      const answer = await probe(port, `/control/${action}`, { method: 'POST', token: 'wrong' });
      assert.equal(answer.status, 401, action);
    }
    const cases = [
      ['oversized body', JSON.stringify({ source: 'x'.repeat(5000) }), 413],
      ['not JSON', '{source', 400],
      ['bad source word', JSON.stringify({ source: 'two words' }), 400],
      ['a deadline that is no time', JSON.stringify({ source: 'tray', not_after: '2030-01-01' }), 400],
      ['an expired deadline', JSON.stringify({ source: 'tray', not_after: Date.now() - 1 }), 409],
    ];
    for (const [name, body, status] of cases) {
      const answer = await probe(port, '/control/kill', { method: 'POST', token, body });
      assert.equal(answer.status, status, name);
      if (status === 409) assert.equal(JSON.parse(answer.body).error, 'the request expired before it was carried out');
    }
    assert.equal(JSON.parse((await probe(port, '/pill', { token })).body).problem, null, 'none of them engaged');
    const late = await probe(port, '/control/ticket', { method: 'POST', token, body: JSON.stringify({ not_after: 1 }) });
    assert.deepEqual([late.status, JSON.parse(late.body).ticket], [409, undefined], 'no ticket for an expired request');

    // Requests without a deadline, as older commands send them, are carried out.
    const old = [['/control/kill', JSON.stringify({ source: 'tray' }), KILL_PROBLEM], ['/control/rearm', '', null]];
    for (const [target, body, problem] of old) {
      assert.equal((await probe(port, target, { method: 'POST', token, body })).status, 200, target);
      assert.equal(JSON.parse((await probe(port, '/pill', { token })).body).problem, problem, target);
    }
  });

  await t.test('status prints the status document', async () => {
    const run = await runAgent(['status', '--json'], { env });
    assert.equal(run.status, 0, run.stderr);
    const doc = JSON.parse(run.stdout);
    assert.deepEqual(Object.keys(doc).slice(0, 5), ['ok', 'accounts', 'symbols', 'pulse_age_s', 'problem']);
  });

  await t.test('a second daemon on the same port fails loudly', async () => {
    const second = await runAgent(['start'], { env });
    assert.notEqual(second.status, 0);
    assert.match(second.stderr, /already in use/);
  });

  await t.test('no log line carries the token, a ticket or a session id', async () => {
    await stopDaemon(daemon);
    assert.match(daemon.output, /GET \/pill 200/, 'requests are logged');
    // The desktop shell checks /health every 2 s: its answers that went well (above) are not logged.
    assert.doesNotMatch(daemon.output, /GET \/health 200/, 'a health check that went well is logged');
    for (const secret of secrets) assert.ok(secret && !daemon.output.includes(secret), 'secret in the log');
  });
});

test('the kill switch is stored in the home and survives daemon restarts', async (t) => {
  const agent = await preparedHome(t);
  const { env, port, token, home } = agent;

  const kill = await runAgent(['kill', 'tray'], { env });
  assert.equal(kill.status, 0, kill.stderr);
  const stored = JSON.parse(fs.readFileSync(path.join(home, 'state.json'), 'utf8'));
  assert.deepEqual([stored.kill_switch.engaged, stored.kill_switch.source], [true, 'tray']);
  assert.equal(fs.statSync(path.join(home, 'state.json')).mode & 0o777, 0o600);

  let daemon = await startDaemon(t, agent);
  assert.equal(await problem(port, token), KILL_PROBLEM, 'stored by the command, loaded at start');
  const pill = JSON.parse((await probe(port, '/pill', { token })).body);
  assert.deepEqual(pill.symbols, [], 'no entries were opened while stopped');
  const rearm = await runAgent(['rearm'], { env });
  assert.equal(rearm.status, 0, rearm.stderr);
  await stopDaemon(daemon);

  daemon = await startDaemon(t, agent);
  assert.equal(await problem(port, token), null, 'a re-arm through the daemon is stored');
  assert.equal((await runAgent(['kill', 'tray'], { env })).status, 0);
  await stopDaemon(daemon);

  daemon = await startDaemon(t, agent);
  assert.equal(await problem(port, token), KILL_PROBLEM, 'a kill through the daemon is stored');
  await stopDaemon(daemon);

  assert.equal((await runAgent(['rearm'], { env })).status, 0);
  daemon = await startDaemon(t, agent);
  assert.equal(await problem(port, token), null, 'a re-arm without a daemon is stored');
  await stopDaemon(daemon);
});

test('an unreadable state file keeps the kill switch engaged', async (t) => {
  const agent = await preparedHome(t);
  fs.writeFileSync(path.join(agent.home, 'state.json'), '{"kill_switch": ');
  const daemon = await startDaemon(t, agent);
  assert.equal(await problem(agent.port, agent.token), KILL_PROBLEM);
  assert.match(daemon.output, /state\.json is unreadable/);
});

// Ways the state file cannot be stored while the daemon runs, each with the code the user is shown.
const UNSTORABLE = [
  { name: 'a read-only home', code: 'EACCES', make: (home) => fs.chmodSync(home, 0o500), repair: (home) => fs.chmodSync(home, 0o700) },
  {
    name: 'state.json is a folder',
    code: 'EISDIR',
    make: (home) => {
      fs.rmSync(path.join(home, 'state.json'), { force: true });
      fs.mkdirSync(path.join(home, 'state.json'));
    },
    repair: (home) => fs.rmdirSync(path.join(home, 'state.json')),
  },
];

for (const c of UNSTORABLE) {
  test(`with ${c.name} the kill switch engages in memory with a warning, and re-arming fails`, async (t) => {
    const agent = await unprivilegedHome(t);
    const { env, port, token, home, user } = agent;
    const daemon = await startDaemon(t, agent);
    const { cookie } = await signIn(agent);
    c.make(home);

    const kill = await runAgent(['kill', 'tray'], { env, user });
    assert.equal(kill.status, 0, kill.stderr);
    assert.equal(kill.stdout, 'Kill switch engaged (tray): no new entries\n');
    assert.equal(kill.stderr, `nimbrad kill: warning: not saved: the kill switch is engaged but its state could not be stored (${c.code}); it ends if the agent restarts\n`);
    assert.equal(await problem(port, token), KILL_PROBLEM, 'engaged in the running daemon');

    const state = JSON.parse((await probe(port, '/api/state', { headers: { Cookie: cookie } })).body);
    assert.deepEqual([state.kill_switch.engaged, state.kill_switch.source], [true, 'tray'], 'the cockpit shows it halted');
    assert.match(state.warning, new RegExp(`could not be stored \\(${c.code}\\); it ends if the agent restarts`));

    const origin = `http://127.0.0.1:${port}`;
    const cockpitKill = await probe(port, '/api/kill', { method: 'POST', body: '{}', headers: { Cookie: cookie, Origin: origin } });
    assert.equal(cockpitKill.status, 200, 'the cockpit\'s kill answers success');
    const answer = JSON.parse(cockpitKill.body);
    assert.deepEqual([answer.ok, answer.saved, answer.kill_switch.engaged], [true, false, true]);
    assert.match(answer.warning, /could not be stored/);

    const rearm = await runAgent(['rearm'], { env, user });
    assert.equal(rearm.status, 1, 're-arming is done only once stored');
    assert.match(rearm.stderr, new RegExp(`could not be stored \\(${c.code}\\)`));
    assert.equal(await problem(port, token), KILL_PROBLEM, 'an unstored re-arm does not take effect');

    c.repair(home);
    assert.equal((await runAgent(['rearm'], { env, user })).status, 0, 'stored once the home is repaired');
    const after = JSON.parse((await probe(port, '/api/state', { headers: { Cookie: cookie } })).body);
    assert.deepEqual([after.kill_switch.engaged, after.warning], [false, null], 'the warning ends with a stored change');

    c.make(home);
    await stopDaemon(daemon);
    const alone = await runAgent(['kill', 'tray'], { env, user });
    assert.equal(alone.status, 1, 'without a daemon nothing engages unless it is stored');
    assert.equal(alone.stdout, '');
    assert.match(alone.stderr, new RegExp(`^nimbrad kill: the kill switch did not engage: no agent is running and \\S+state\\.json could not be written \\(${c.code}\\)\\n$`));
  });
}

test('the daemon ends soon after the process named by NIMBRA_PARENT_PID', async (t) => {
  const agent = await preparedHome(t);
  const parent = spawn(NODE, ['-e', 'setTimeout(() => {}, 60000)'], { stdio: 'ignore' });
  t.after(() => parent.kill('SIGKILL'));
  const daemon = await startDaemon(t, agent, { extraEnv: { NIMBRA_PARENT_PID: String(parent.pid) } });
  assert.equal(daemon.child.exitCode, null, 'runs while the parent lives');
  parent.kill('SIGKILL');
  const timeout = new Promise((resolve) => setTimeout(() => resolve('still running'), 5000).unref());
  const end = await Promise.race([daemon.exited, timeout]);
  assert.deepEqual(end, { code: 0, signal: null });
  assert.match(daemon.output, /parent process \d+ is gone/);
});

test('the daemon names itself in daemon.pid while it runs', async (t) => {
  const agent = await preparedHome(t);
  const file = path.join(agent.home, 'daemon.pid');
  const daemon = await startDaemon(t, agent);
  assert.equal(fs.readFileSync(file, 'utf8'), `${daemon.child.pid}\n`);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  await stopDaemon(daemon);
  assert.ok(!fs.existsSync(file), 'removed at a clean exit');
});

test('a flood of idle connections from another account does not keep the kill switch from engaging', { skip: otherUserSkip }, async (t) => {
  const agent = await preparedHome(t);
  const { env, home, port, token } = agent;
  // Few descriptors, so that the flood would use them all up unless the daemon caps its connections.
  const daemon = await startDaemon(t, agent, { fileLimit: 512 });
  const { script } = otherUserFolder(t);
  const flood = await startHelper(t, ['flood', String(port), '2000'], { script, otherUser: true, ready: /^open 2000$/m });

  const kill = await runAgent(['kill', 'tray'], { env, timeout: 60_000 });
  t.diagnostic(`kill tray under the flood: ${kill.stdout.trim()}`);
  assert.equal(kill.status, 0, kill.stderr);
  assert.equal(kill.stderr, '');
  // Through the daemon when it took this connection, else stored and the daemon signalled.
  assert.match(kill.stdout, /^Kill switch engaged \(tray\): no new entries( \(stored; the daemon was signalled: the HTTP call failed: [^()]+\))?\n$/);
  assert.deepEqual([storedKillSwitch(home).engaged, storedKillSwitch(home).source], [true, 'tray']);

  flood.child.kill('SIGTERM');
  await flood.exited;
  const pill = await waitFor('a /pill answer once the flood ends', async () => {
    const answer = await probe(port, '/pill', { token }).catch(() => null);
    return answer?.status === 200 && JSON.parse(answer.body);
  });
  assert.equal(pill.kill_switch, true, daemon.output.slice(-2000));
  assert.equal(daemon.child.exitCode, null, 'the daemon runs on');
});
