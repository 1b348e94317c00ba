// The command line, run as the agent's entry script: the first-run setup, the refusals of what it
// does not know, and a daemon that cannot start, which says why on one line and ends at once.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { SCRIPT, tempDir, agentEnv, runAgent, unprivilegedHome } from './harness.mjs';

const SETUP = ['setup', '--mode', 'demo', '--yes', '--json'];

function readConfig(home) {
  return JSON.parse(fs.readFileSync(path.join(home, 'config.json'), 'utf8'));
}

test('setup creates a private home and config.json with a strong token it never prints', async (t) => {
  const home = path.join(tempDir(t), 'nested', 'home');
  const first = await runAgent(SETUP, { env: agentEnv({ BRISEL_HOME: home }) });
  assert.equal(first.status, 0, first.stderr);
  assert.equal(fs.statSync(home).mode & 0o777, 0o700);
  assert.equal(fs.statSync(path.join(home, 'config.json')).mode & 0o777, 0o600);
  assert.deepEqual(fs.readdirSync(home), ['config.json'], 'no temporary file is left behind');

  const config = readConfig(home);
  const token = config.secrets.pill_token;
  assert.match(token, /^[A-Za-z0-9_-]+$/);
  assert.ok(Buffer.from(token, 'base64url').length >= 16, 'at least 128 random bits');
  assert.equal(config.port, 8754);

  const summary = JSON.parse(first.stdout);
  assert.deepEqual(summary, { home, config: path.join(home, 'config.json'), port: 8754, mode: 'demo', created: true });
  assert.ok(!first.stdout.includes(token) && !first.stderr.includes(token));

  const second = await runAgent(SETUP, { env: agentEnv({ BRISEL_HOME: home }) });
  assert.equal(second.status, 0, second.stderr);
  assert.equal(JSON.parse(second.stdout).created, false);
  assert.deepEqual(readConfig(home), config, 'a second setup keeps token, port and everything else');

  const other = path.join(tempDir(t), 'other');
  await runAgent(SETUP, { env: agentEnv({ BRISEL_HOME: other }) });
  assert.notEqual(readConfig(other).secrets.pill_token, token, 'each home gets its own token');
});

test('a home the agent creates is private whatever the umask, and an existing home is left as it is', async (t) => {
  for (const umask of [0o022, 0o002, 0o000, 0o277, 0o077]) {
    const name = `umask ${umask.toString(8)}`;
    const home = path.join(tempDir(t), 'home');
    const run = await runAgent(SETUP, { env: agentEnv({ BRISEL_HOME: home }), umask });
    assert.equal(run.status, 0, `${name}: ${run.stderr}`);
    assert.equal(fs.statSync(home).mode & 0o777, 0o700, name);
    for (const file of fs.readdirSync(home)) assert.equal(fs.statSync(path.join(home, file)).mode & 0o777, 0o600, `${name}: ${file}`);
  }
  const existing = tempDir(t);
  fs.chmodSync(existing, 0o750);
  assert.equal((await runAgent(SETUP, { env: agentEnv({ BRISEL_HOME: existing }) })).status, 0);
  assert.equal(fs.statSync(existing).mode & 0o777, 0o750, 'the user\'s own choice for an existing home');
});

test('setup completes an existing config.json without losing its members', async (t) => {
  const home = tempDir(t);
  const cases = [
    { name: 'no secrets', config: { port: 9123, theme: 'dark' }, port: 9123 },
    { name: 'empty token', config: { port: 9124, secrets: { pill_token: '', broker: 'k' } }, port: 9124 },
    { name: 'token kept', config: { port: 9125, secrets: { pill_token: 'existing-token-value' } }, port: 9125 },
  ];
  for (const c of cases) {
    fs.writeFileSync(path.join(home, 'config.json'), JSON.stringify(c.config));
    const run = await runAgent(SETUP, { env: agentEnv({ BRISEL_HOME: home }) });
    assert.equal(run.status, 0, `${c.name}: ${run.stderr}`);
    assert.equal(JSON.parse(run.stdout).port, c.port, c.name);
    const after = readConfig(home);
    for (const [key, value] of Object.entries(c.config)) {
      if (key !== 'secrets') assert.deepEqual(after[key], value, `${c.name}: ${key} kept`);
    }
    if (c.config.secrets?.broker) assert.equal(after.secrets.broker, 'k', `${c.name}: other secrets kept`);
    const expected = c.config.secrets?.pill_token || null;
    if (expected) assert.equal(after.secrets.pill_token, expected, c.name);
    else assert.ok(after.secrets.pill_token.length >= 22, `${c.name}: token added`);
  }
});

test('setup refuses to overwrite a config.json it cannot read', async (t) => {
  const home = tempDir(t);
  for (const text of ['{"port": 9000,', '[1,2]', '"text"']) {
    fs.writeFileSync(path.join(home, 'config.json'), text);
    const run = await runAgent(SETUP, { env: agentEnv({ BRISEL_HOME: home }) });
    assert.notEqual(run.status, 0, text);
    assert.equal(run.stdout, '', text);
    assert.match(run.stderr, /config\.json/, text);
    assert.equal(fs.readFileSync(path.join(home, 'config.json'), 'utf8'), text, `${text}: left untouched`);
  }
});

test('setup finds the home by the shared rule', async (t) => {
  const base = tempDir(t);
  fs.mkdirSync(path.join(base, 'u', '.velmora'), { recursive: true });
  const cases = [
    { name: 'NIMBRA_HOME when BRISEL_HOME is empty', env: { BRISEL_HOME: '', NIMBRA_HOME: path.join(base, 'n') }, home: path.join(base, 'n') },
    { name: 'existing .velmora under HOME', env: { HOME: path.join(base, 'u') }, home: path.join(base, 'u', '.velmora') },
    { name: 'USERPROFILE when HOME is unset', env: { USERPROFILE: path.join(base, 'w') }, home: path.join(base, 'w', '.brisel') },
    { name: 'relative .brisel for an empty HOME', env: { HOME: '' }, home: '.brisel', cwd: base },
  ];
  for (const c of cases) {
    const run = await runAgent(SETUP, { env: agentEnv(c.env), cwd: c.cwd });
    assert.equal(run.status, 0, `${c.name}: ${run.stderr}`);
    assert.equal(JSON.parse(run.stdout).home, c.home, c.name);
    assert.ok(fs.existsSync(path.join(c.cwd ?? '', c.home, 'config.json')), c.name);
  }
});

test('the command line refuses what it does not know', async (t) => {
  const env = agentEnv({ BRISEL_HOME: path.join(tempDir(t), 'home') });
  const cases = [
    { args: [], status: 2, stderr: /usage: nimbrad/ },
    { args: ['frobnicate'], status: 2, stderr: /unknown command: frobnicate[\s\S]*usage: nimbrad/ },
    { args: ['setup', '--mode', 'live', '--yes', '--json'], status: 2, stderr: /demo/ },
    { args: ['setup', '--port', '0'], status: 2, stderr: /--port/ },
    { args: ['setup', '--bogus'], status: 2, stderr: /unknown argument: --bogus/ },
    { args: ['kill', 'no spaces allowed'], status: 2, stderr: /source word/ },
    { args: ['start'], status: 1, stderr: /setup/ },
  ];
  for (const c of cases) {
    const run = await runAgent(c.args, { env });
    assert.equal(run.status, c.status, `${c.args.join(' ')}: ${run.stderr}`);
    assert.match(run.stderr, c.stderr, c.args.join(' '));
    assert.equal(run.stdout, '', c.args.join(' '));
  }
});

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
