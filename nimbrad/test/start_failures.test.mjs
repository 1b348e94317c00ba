// A daemon that cannot start says why on one line and ends at once; the commands it offers as a
// fix run as written in a POSIX shell, where no agent command is on PATH.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { agentEnv, NODE, preparedHome, SCRIPT, runAgent, tempDir, unprivilegedHome } from './harness.mjs';
import { jsonErrorOffset, jsonErrorReason } from '../nimbrad.mjs';

/** Holds `port` on 127.0.0.1 the way another program would, until the test ends. */
function holdPort(t, port) {
  return new Promise((resolve, reject) => {
    const server = net.createServer((socket) => socket.destroy());
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve());
    t.after(() => server.close());
  });
}

/** Runs `start`; one that is still running after a generous bound (a hang, not a speed) is ended. */
function startOnce(agent) {
  return runAgent(['start'], { env: agent.env, user: agent.user, timeout: 15_000 });
}

const config = (home) => path.join(home, 'config.json');

const CASES = [
  {
    name: 'the port is held by another program',
    make: (t, agent) => holdPort(t, agent.port),
    stderr: (agent) => new RegExp(`^nimbrad start: port ${agent.port} on 127\\.0\\.0\\.1 is already in use: another program holds it \\(to use another port, set "port" in ${config(agent.home)}\\)$`),
  },
  {
    name: 'config.json is not valid JSON',
    make: (t, agent) => fs.writeFileSync(config(agent.home), `{"port": ${agent.port},\n  "mode": "demo",}`),
    // node names the position (older and newer versions in their own words); line and column follow.
    stderr: (agent) => new RegExp(`^nimbrad start: cannot read ${config(agent.home)}: .*JSON.*\\(line 2 column 18\\); fix it, or move it away and create a new one with .*'${SCRIPT}' setup$`),
  },
  {
    name: 'config.json is a folder',
    make: (t, agent) => {
      fs.rmSync(config(agent.home));
      fs.mkdirSync(config(agent.home));
    },
    stderr: (agent) => new RegExp(`^nimbrad start: cannot read ${config(agent.home)}: EISDIR.*; fix it, or move it away`),
  },
  {
    name: 'the home is not writable',
    make: (t, agent) => fs.chmodSync(agent.home, 0o500),
    stderr: (agent) => new RegExp(`^nimbrad start: the agent home ${agent.home} is not writable \\(EACCES\\), so the kill switch could not be stored there$`),
  },
];

for (const c of CASES) {
  test(`the daemon refuses to start when ${c.name}, on one line`, async (t) => {
    const agent = await unprivilegedHome(t);
    await c.make(t, agent);
    const run = await startOnce(agent);
    assert.equal(run.signal, null, 'it ends by itself');
    assert.equal(run.status, 1, run.stderr);
    assert.equal(run.stdout, '', 'nothing logged as started');
    const lines = run.stderr.split('\n');
    assert.deepEqual([lines.length, lines[1]], [2, ''], `exactly one line: ${run.stderr}`);
    assert.match(lines[0], c.stderr(agent));
  });
}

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

// Broken config.json texts and where an editor shows the fault (line, column from 1).
const BROKEN_JSON = [
  ['{"port": 9100,\n  "mode": demo\n}', 2, 11],
  ['{"port": 9100,\n  "mode": "demo",\n}', 3, 1],
  ['{\n  "port": 9100\n  "mode": "demo"\n}', 3, 3],
  ['{"port": ,}', 1, 10],
  ['{"a": [1,]}', 1, 10],
  ['{"a": tru}', 1, 10],
  ['{"a": "x\ny"}', 1, 9],
  ['{"a": 1} x', 1, 10],
  ['{"a": 1', 1, 8],
  ['', 1, 1],
  ['\uFEFF{}', 1, 1],
];

test('the JSON reader\'s reason is one line with the line and column of the fault', () => {
  for (const [text, line, column] of BROKEN_JSON) {
    let message;
    assert.throws(() => JSON.parse(text), (err) => (message = err.message) !== undefined, text);
    const reason = jsonErrorReason(message, text);
    assert.ok(!reason.includes('\n'), `one line: ${reason}`);
    assert.ok(reason.startsWith(message.split('\n')[0]), `node's own words first: ${reason}`);
    assert.match(reason, new RegExp(`\\(line ${line} column ${column}\\)$`), JSON.stringify(text));
    // Where node names a position, the offset found here is the same.
    const named = /at position (\d+)/.exec(message);
    if (named) assert.equal(jsonErrorOffset(text), Number(named[1]), JSON.stringify(text));
  }
  assert.equal(jsonErrorOffset('{"a": [1, {"b": null}], "c": "\\u00e9"}'), null, 'valid JSON has no fault');
  const newer = 'Unexpected token in JSON at position 3 (line 1 column 4)';
  assert.equal(jsonErrorReason(newer, '{"a"'), newer, 'a parser that names line and column is kept as it is');
});
