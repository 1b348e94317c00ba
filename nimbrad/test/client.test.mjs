// The commands' client for a running daemon: the daemon it recognises by its command line, commands
// without a daemon or without its answer (daemon.pid and its signal, the deadline of a request),
// and another account's program on the agent's port, which gets nothing.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import {
  NODE, OTHER_UID, otherUserSkip, otherUserFolder, startHelper, freePort, runAgent, storedKillSwitch, preparedHome,
  startDaemon, KILL_PROBLEM, problem, waitFor,
} from './harness.mjs';
import { isDaemonCommandLine } from '../src/client.mjs';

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

/** Whether this machine can listen on "::" (an IPv6 socket that takes IPv4 connections too). */
function dualStack() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(0, '::', () => server.close(() => resolve(true)));
  });
}

for (const host of ['127.0.0.1', '::']) {
  test(`commands send nothing to another account's program that holds the port (listening on ${host})`, { skip: otherUserSkip }, async (t) => {
    if (host === '::' && !(await dualStack())) return t.skip('no IPv6 here');
    const agent = await preparedHome(t);
    const { env, home, port, token } = agent;
    const { dir, script } = otherUserFolder(t);
    const record = path.join(dir, 'record');
    const squatter = await startHelper(t, ['listen', host, String(port), record], { script, otherUser: true });
    const held = `port ${port} on 127.0.0.1 is held by a program of another user (uid ${OTHER_UID}); nothing was sent to it`;

    const cases = [
      { args: ['link', '--json'], status: 1, stdout: '', stderr: `nimbrad link: ${held}\n` },
      { args: ['rearm'], status: 1, stdout: '', stderr: `nimbrad rearm: ${held}\n` },
      { args: ['status', '--json'], status: 1, stdout: '', stderr: `nimbrad status: ${held}\n` },
      // The kill switch engages all the same: stored for the daemon's start.
      {
        args: ['kill', 'tray'], status: 0, stderr: '',
        stdout: `Kill switch engaged (tray): no new entries (stored; no daemon running; the HTTP call failed: ${held})\n`,
      },
    ];
    for (const [i, c] of cases.entries()) {
      const run = await runAgent(c.args, { env });
      const name = c.args.join(' ');
      assert.deepEqual([run.status, run.stdout, run.stderr], [c.status, c.stdout, c.stderr], name);
      await waitFor(`connection ${i + 1} to the squatter`, () => squatter.lines().filter((l) => l === 'connection').length > i);
      const bytes = fs.readFileSync(record);
      assert.equal(bytes.length, 0, `${name}: the squatter got a connection and no byte (${bytes.includes(token) ? 'the token among them' : bytes})`);
    }
    assert.deepEqual([storedKillSwitch(home).engaged, storedKillSwitch(home).source], [true, 'tray']);
  });
}
