// Programs of another local account against the agent: one that holds the agent's port before it
// starts, and one that floods the daemon with idle connections.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import {
  OTHER_UID, otherUserFolder, otherUserSkip, preparedHome, probe, runAgent, startDaemon, startHelper, storedKillSwitch, waitFor,
} from './harness.mjs';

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
