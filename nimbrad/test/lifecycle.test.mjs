// What outlives a daemon or goes around it: the stored kill switch, commands without a daemon or without its answer
// (daemon.pid and its signal, the deadline of a request), the parent watch.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  NODE, freePort, otherUserFolder, otherUserSkip, preparedHome, probe, runAgent, signIn, startDaemon, startHelper, stopDaemon,
  storedKillSwitch, unprivilegedHome, waitFor,
} from './harness.mjs';

const KILL_PROBLEM = 'Kill switch engaged: no new entries';

async function problem(port, token) {
  return JSON.parse((await probe(port, '/pill', { token })).body).problem;
}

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

test('link without a daemon fails and prints nothing on standard output', async (t) => {
  const agent = await preparedHome(t);
  const link = await runAgent(['link', '--json'], { env: agent.env });
  assert.notEqual(link.status, 0);
  assert.equal(link.stdout, '');
  assert.match(link.stderr, /no agent is answering/);
});

test('commands report a daemon that refuses them, and the kill switch engages all the same', async (t) => {
  const agent = await preparedHome(t);
  const { env, home, port, token } = agent;
  const daemon = await startDaemon(t, agent);
  const config = path.join(home, 'config.json');
  const changed = JSON.parse(fs.readFileSync(config, 'utf8'));
  changed.secrets.pill_token = 'not-the-daemons-token';
  fs.writeFileSync(config, JSON.stringify(changed));
  for (const args of [['rearm'], ['link', '--json']]) {
    const run = await runAgent(args, { env });
    assert.equal(run.status, 1, args.join(' '));
    assert.equal(run.stdout, '', args.join(' '));
    assert.match(run.stderr, /refused/, args.join(' '));
  }
  assert.ok(!fs.existsSync(path.join(home, 'state.json')), 'nothing stored behind the daemon');

  // A kill that is refused is stored, and the daemon is told with a signal to apply it.
  const kill = await runAgent(['kill', 'tray'], { env });
  assert.equal(kill.status, 0, kill.stderr);
  assert.equal(kill.stdout, 'Kill switch engaged (tray): no new entries (stored; the daemon was signalled: the HTTP call failed: '
    + `the agent on 127.0.0.1:${port} refused the request (the pill token in config.json was refused))\n`);
  assert.equal(JSON.parse(fs.readFileSync(path.join(home, 'state.json'), 'utf8')).kill_switch.engaged, true);
  await waitFor('the signalled daemon to engage', async () => (await problem(port, token)) === KILL_PROBLEM);
  assert.match(daemon.output, /SIGUSR2: engaging the kill switch stored in state\.json/);
});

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

// What daemon.pid names when a kill gets no answer: only this agent's own daemon, run by this
// user, is signalled. Each other process writes a line for each SIGUSR2 it gets, and SIGWINCH
// (sent after the kill ended) marks the point by which a SIGUSR2 from the kill would be written.
const PID_FILE_CASES = [
  { name: 'the daemon, on another port than config.json names now', signalled: true },
  { name: 'a process of this user that is not the daemon', start: (t) => startHelper(t, ['start']) },
  {
    name: 'a process of another user that looks like the daemon',
    skip: otherUserSkip,
    start: (t) => {
      const { dir, script } = otherUserFolder(t);
      const named = path.join(dir, 'nimbrad.mjs');
      fs.renameSync(script, named);
      return startHelper(t, ['start'], { script: named, otherUser: true });
    },
  },
  { name: 'a process that has ended', text: async () => {
    const child = spawn(NODE, ['-e', ''], { stdio: 'ignore' });
    await new Promise((resolve) => child.on('exit', resolve));
    return `${child.pid}\n`;
  } },
  { name: 'no process id', text: async () => 'not a pid\n' },
];

for (const c of PID_FILE_CASES) {
  test(`a kill without an answer signals only this agent's daemon: ${c.name}`, { skip: c.skip }, async (t) => {
    const agent = await preparedHome(t);
    const { env, home, token } = agent;
    const pidFile = path.join(home, 'daemon.pid');
    let other = null;
    if (c.signalled) {
      await startDaemon(t, agent);
      const config = path.join(home, 'config.json');
      fs.writeFileSync(config, JSON.stringify({ ...JSON.parse(fs.readFileSync(config, 'utf8')), port: await freePort() }));
    } else if (c.start) {
      other = await c.start(t);
      fs.writeFileSync(pidFile, `${other.pid}\n`);
    } else fs.writeFileSync(pidFile, await c.text());

    const kill = await runAgent(['kill', 'tray'], { env });
    assert.equal(kill.status, 0, kill.stderr);
    assert.deepEqual([storedKillSwitch(home).engaged, storedKillSwitch(home).source], [true, 'tray']);
    if (c.signalled) {
      const port = JSON.parse(fs.readFileSync(path.join(home, 'config.json'), 'utf8')).port;
      assert.equal(kill.stdout, 'Kill switch engaged (tray): no new entries (stored; the daemon was signalled: '
        + `the HTTP call failed: connect ECONNREFUSED 127.0.0.1:${port})\n`);
      await waitFor('the daemon to engage', async () => (await problem(agent.port, token)) === KILL_PROBLEM);
      // A re-arm stored behind a running daemon's back would not reach it: none is stored.
      const rearm = await runAgent(['rearm'], { env });
      assert.deepEqual([rearm.status, rearm.stdout], [1, '']);
      assert.match(rearm.stderr, new RegExp(`^nimbrad rearm: the agent was not re-armed: its daemon \\(pid \\d+\\) runs but nothing answers on 127\\.0\\.0\\.1:${port}\\n$`));
      assert.equal(storedKillSwitch(home).engaged, true);
      return;
    }
    assert.equal(kill.stdout, 'Kill switch engaged (tray): no new entries (stored; no daemon running)\n');
    if (other !== null) {
      other.child.kill('SIGWINCH');
      await waitFor('the SIGWINCH line', () => other.lines().includes('SIGWINCH'));
      assert.deepEqual(other.lines(), ['ready', 'SIGWINCH'], 'no SIGUSR2 before it');
    }
  });
}

/** A daemon stopped with SIGSTOP (continued when the test ends), after `before` ran while it was up. */
async function stoppedDaemon(t, before = async () => {}) {
  const agent = await preparedHome(t);
  const daemon = await startDaemon(t, agent);
  await before(agent);
  daemon.child.kill('SIGSTOP');
  t.after(() => daemon.child.kill('SIGCONT'));
  return { agent, daemon };
}

test('a re-arm that a stopped daemon does not answer in time exits 3, and the daemon refuses it later', async (t) => {
  const { agent, daemon } = await stoppedDaemon(t, async ({ env }) => {
    assert.equal((await runAgent(['kill', 'tray'], { env })).status, 0);
  });
  const { env, home, port, token } = agent;
  const rearm = await runAgent(['rearm'], { env, timeout: 60_000 });
  assert.equal(rearm.status, 3, rearm.stderr);
  assert.equal(rearm.stdout, '');
  const m = new RegExp(`^nimbrad rearm: the agent on 127\\.0\\.0\\.1:${port} did not answer in time \\(no answer within 3 s\\); `
    + 'the request expires at (\\S+) unless it was already carried out\\n$').exec(rearm.stderr);
  assert.ok(m, rearm.stderr);
  assert.ok(Date.parse(m[1]) <= Date.now(), `the deadline ${m[1]} has passed once the command ends`);

  daemon.child.kill('SIGCONT');
  await waitFor('the refusal in the daemon\'s log', () => /rearm request refused: it expired \d+ ms before it was carried out/.test(daemon.output));
  assert.equal(await problem(port, token), KILL_PROBLEM, 'still engaged');
  assert.equal(storedKillSwitch(home).engaged, true);
});

test('a kill that a stopped daemon does not answer is stored and reaches the daemon by a signal', async (t) => {
  const { agent, daemon } = await stoppedDaemon(t);
  const { env, home, port, token } = agent;
  const kill = await runAgent(['kill', 'tray'], { env, timeout: 60_000 });
  assert.equal(kill.status, 0, kill.stderr);
  assert.equal(kill.stdout, 'Kill switch engaged (tray): no new entries (stored; the daemon was signalled: the HTTP call failed: no answer within 3 s)\n');
  assert.deepEqual([storedKillSwitch(home).engaged, storedKillSwitch(home).source], [true, 'tray']);

  daemon.child.kill('SIGCONT');
  await waitFor('the signalled daemon to engage', async () => (await problem(port, token)) === KILL_PROBLEM);
  await waitFor('the late request refused', () => /kill request refused: it expired/.test(daemon.output));
});
