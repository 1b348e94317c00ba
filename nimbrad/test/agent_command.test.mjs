// The command lines offered to the user: the installed script, which outlives a private copy, and
// the commands a daemon's refusals offer, which run as written in a POSIX shell with no agent
// command on PATH.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { SCRIPT, NODE, tempDir, agentEnv, runAgent, preparedHome } from './harness.mjs';
import { installedScript } from '../src/agent_command.mjs';

test('the command a user is told to run names the installed script, which outlives a private copy', () => {
  const running = SCRIPT; // the entry, as the agent runs from its sources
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

/** The command after `marker` in a message: everything to the end of its line. */
function offeredCommand(message, marker) {
  const at = message.indexOf(marker);
  assert.ok(at >= 0, `no "${marker}" in: ${message}`);
  return message.slice(at + marker.length).split('\n')[0];
}

/** Runs a command line in a POSIX shell with nothing but PATH, from a folder of its own. */
function runInShell(t, line) {
  return new Promise((resolve, reject) => {
    const child = spawn('/bin/sh', ['-c', line], { env: { PATH: process.env.PATH }, cwd: tempDir(t), stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (status) => resolve({ status, stdout, stderr }));
  });
}

test('the set-up command a daemon without config.json offers runs as written in a shell', async (t) => {
  const base = tempDir(t);
  const odd = path.join(base, "it's a home");
  const cases = [
    { name: 'BRISEL_HOME with a quote and a space', env: { BRISEL_HOME: odd }, home: odd },
    { name: 'NIMBRA_HOME, with NIMBRA_ROOT', env: { NIMBRA_HOME: path.join(base, 'n'), NIMBRA_ROOT: "/opt/it's root" }, home: path.join(base, 'n') },
    { name: 'a relative home from an empty HOME', env: { HOME: '' }, cwd: base, home: path.join(base, '.brisel') },
  ];
  for (const c of cases) {
    const start = await runAgent(['start'], { env: agentEnv(c.env), cwd: c.cwd });
    assert.equal(start.status, 1, c.name);
    const line = offeredCommand(start.stderr, 'create it with ');
    assert.ok(!/(^| )nimbrad /.test(line), `${c.name}: no bare agent command: ${line}`);
    assert.ok(line.includes(`'${fs.realpathSync(NODE)}' '${SCRIPT}' setup`), `${c.name}: runtime and script by their paths: ${line}`);
    if (c.env.NIMBRA_ROOT) assert.ok(line.includes("NIMBRA_ROOT='/opt/it'\\''s root'"), `${c.name}: the root, quoted: ${line}`);

    const run = await runInShell(t, line);
    assert.equal(run.status, 0, `${c.name}: ${line}: ${run.stderr}`);
    assert.ok(fs.existsSync(path.join(c.home, 'config.json')), `${c.name}: set up the same home`);
  }
});

test('the start command offered when no agent answers runs as written in a shell', async (t) => {
  const agent = await preparedHome(t);
  const link = await runAgent(['link'], { env: agent.env });
  assert.equal(link.status, 1);
  const line = offeredCommand(link.stderr, 'start it with ');
  // Its own process group, so that the shell and the daemon it runs end together.
  const daemon = spawn('/bin/sh', ['-c', line], { env: { PATH: process.env.PATH }, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  daemon.stdout.on('data', (d) => (output += d));
  daemon.stderr.on('data', (d) => (output += d));
  t.after(() => {
    if (daemon.exitCode === null) process.kill(-daemon.pid, 'SIGKILL');
  });
  for (let attempt = 0; attempt < 150 && !output.includes('armed: taking new entries'); attempt++) {
    if (daemon.exitCode !== null) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.match(output, new RegExp(`listening on http://127\\.0\\.0\\.1:${agent.port}\\n[\\s\\S]*armed`), `${line}: ${output}`);
  assert.match(output, new RegExp(`home ${agent.home}\\n`), 'the same home');
});
