// The build's bundle and digest header, checked from outside when CTest names them: the one script
// that ships holds everything but node's own modules, and it behaves as the modules do when they
// run from their entry (src/nimbrad.mjs).
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import {
  agentEnv, KILL_PROBLEM, preparedHome, probe, rawExchange, runAgent, SCRIPT, signIn, startDaemon, stopDaemon, tempDir,
} from './harness.mjs';

const bundle = process.env.NIMBRAD_BUNDLE_DIR;
const bundled = process.env.NIMBRAD_BUNDLE_SCRIPT;
const header = process.env.NIMBRAD_DIGEST_HEADER;
const skip = bundle && bundled && header ? false : 'run by CTest, which names the bundle, its script and the digest header';

test('the digest header names the SHA-256 of the script as shipped', { skip }, () => {
  const shipped = path.join(bundle, 'resources', 'nimbrad', 'nimbrad.mjs');
  assert.equal(fs.realpathSync(bundled), fs.realpathSync(shipped), 'the bundled script is the one the bundle ships');
  const digest = crypto.createHash('sha256').update(fs.readFileSync(shipped)).digest('hex');
  const text = fs.readFileSync(header, 'utf8');
  const m = /namespace brisel \{\s*inline constexpr std::string_view kExpectedAgentDigest = "([^"]*)";\s*\}/.exec(text);
  assert.ok(m, text);
  assert.equal(m[1], digest);
});

test('the shipped script is one file: it imports only node\'s own modules and keeps its shebang', { skip }, () => {
  const text = fs.readFileSync(bundled, 'utf8');
  assert.ok(text.startsWith('#!/usr/bin/env node\n'), text.slice(0, 40));
  const imports = [...text.matchAll(/^import .* from "([^"]+)";$/gm)].map((m) => m[1]);
  assert.ok(imports.includes('node:http'), 'the daemon\'s imports are kept');
  assert.deepEqual(imports.filter((name) => !name.startsWith('node:')), [], 'nothing else is imported');
  assert.doesNotMatch(text, /\bimport\(|\brequire\(/, 'nothing is loaded at run time');
  assert.doesNotMatch(text, /readFileSync\([^)]*cockpit/, 'the cockpit\'s files are not read at run time');
});

test('the bundle runs its own script with its own node', { skip }, (t) => {
  const node = path.join(bundle, 'node');
  assert.ok(fs.lstatSync(node).isSymbolicLink(), 'node is a link to the machine\'s node');
  const version = spawnSync(node, ['--version'], { encoding: 'utf8' }).stdout.trim();
  assert.ok(Number(/^v(\d+)\./.exec(version)?.[1]) >= 18, version);

  const home = path.join(tempDir(t), 'home');
  const shipped = path.join(bundle, 'resources', 'nimbrad', 'nimbrad.mjs');
  const run = spawnSync(node, [shipped, 'setup', '--mode', 'demo', '--yes', '--json'], {
    env: agentEnv({ BRISEL_HOME: home }),
    encoding: 'utf8',
  });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(JSON.parse(run.stdout).created, true);
  assert.ok(fs.existsSync(path.join(home, 'config.json')));
});

/**
 * What the agent run by `script` does in a home of its own, with what differs from run to run (the
 * home, the port, the script's path, tickets, nonces, the demo account's random figures) replaced
 * by names: the command line's own texts, then a daemon's answers to its commands and to requests
 * it serves or refuses.
 */
async function transcript(t, script) {
  const agent = await preparedHome(t, { script });
  const { env, port, token, home } = agent;
  const words = (text) => text.replaceAll(script, '<script>').replaceAll(home, '<home>').replaceAll(String(port), '<port>');
  // `vary` names what differs in the command's output before the home, port and script are named.
  const command = async (args, vary = (text) => text) => {
    const run = await runAgent(args, { env, script });
    return { args: args.join(' '), status: run.status, stdout: words(vary(run.stdout)), stderr: words(run.stderr) };
  };
  const lines = [{ args: 'setup', status: agent.setup.status, stdout: words(agent.setup.stdout), stderr: agent.setup.stderr }];
  for (const args of [['--help'], ['help'], [], ['unknown'], ['setup', '--port'], ['kill', 'a b']]) lines.push(await command(args));
  lines.push(await command(['status']));

  const daemon = await startDaemon(t, agent);
  const pill = async () => {
    const doc = JSON.parse((await probe(port, '/pill', { token })).body);
    const figures = { accounts: doc.accounts.map((a) => ({ ...a, equity: typeof a.equity })), pulse_age_s: typeof doc.pulse_age_s };
    return { ...doc, ...figures, symbols: Array.isArray(doc.symbols) && doc.symbols.length <= 6 };
  };
  lines.push({ pill: await pill() });
  lines.push(await command(['status'], (text) => text.replace(/equity [0-9.]+ · \d+ position\(s\) · pulse \d+s/, 'equity <n> · <n> position(s) · pulse <n>s')));
  lines.push(await command(['link', '--json'], (text) => text.replace(/ticket=[A-Za-z0-9_%-]+/, 'ticket=<ticket>')));

  const page = async (answer) => {
    const nonce = /'nonce-([A-Za-z0-9_-]+)'/.exec(answer.headers['content-security-policy'] ?? '')?.[1];
    const named = (text) => (nonce ? text.replaceAll(nonce, '<nonce>') : text);
    return { status: answer.status, type: answer.headers['content-type'], csp: named(answer.headers['content-security-policy'] ?? ''), body: named(answer.body) };
  };
  const { cookie, login } = await signIn(agent);
  lines.push({ cockpit: await page(await probe(port, '/', { headers: { Cookie: cookie } })) });
  lines.push({ signedOut: await page(await probe(port, '/')) });
  lines.push({ staleLink: await page(await probe(port, login.pathname + login.search)) });
  for (const [name, exchange] of [
    ['no token', () => probe(port, '/pill')],
    ['a foreign host', () => rawExchange(port, 'GET /health HTTP/1.0\r\nHost: evil.example\r\n\r\n')],
    ['a browser on the control path', () => probe(port, '/control/kill', { method: 'POST', token, headers: { Origin: 'http://evil.example' } })],
    ['an expired request', () => probe(port, '/control/rearm', { method: 'POST', token, body: '{"not_after":1}' })],
  ]) {
    const answer = await exchange();
    lines.push({ refused: name, status: answer.status, type: answer.headers['content-type'], body: answer.body });
  }

  lines.push(await command(['kill', 'tray']));
  lines.push({ pill: await pill() });
  lines.push(await command(['rearm']));
  lines.push({ pill: await pill() });
  await stopDaemon(daemon);
  lines.push(await command(['kill']));
  lines.push(await command(['rearm']));
  return lines;
}

test('the bundle behaves as the modules do: its command line, its daemon and the page it serves', { skip }, async (t) => {
  const modules = await transcript(t, SCRIPT);
  const shipped = await transcript(t, bundled);
  // What the modules did is worth comparing with: the commands ran, the daemon served and refused.
  const byArgs = (lines, args) => lines.filter((line) => line.args === args);
  assert.match(byArgs(modules, '--help')[0].stdout, /^usage: nimbrad <command>/);
  assert.equal(byArgs(modules, 'unknown')[0].status, 2);
  assert.deepEqual(byArgs(modules, 'kill tray').map((line) => [line.status, line.stdout]), [[0, 'Kill switch engaged (tray): no new entries\n']]);
  assert.equal(modules.find((line) => line.pill?.kill_switch)?.pill.problem, KILL_PROBLEM);
  const cockpit = modules.find((line) => line.cockpit).cockpit;
  assert.equal(cockpit.status, 200);
  assert.match(cockpit.body, /<script nonce="<nonce>">[\s\S]*function cockpitStatus\(s, contact, busy, actionError\)/);
  assert.deepEqual(modules.filter((line) => line.refused).map((line) => line.status), [401, 421, 403, 409]);

  assert.equal(shipped.length, modules.length);
  for (let i = 0; i < modules.length; i++) assert.deepEqual(shipped[i], modules[i], `step ${i}: ${JSON.stringify(modules[i]).slice(0, 80)}`);
});
