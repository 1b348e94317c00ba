// The build's bundle and digest header, checked from outside when CTest names them.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { agentEnv, SCRIPT, tempDir } from './harness.mjs';

const bundle = process.env.NIMBRAD_BUNDLE_DIR;
const header = process.env.NIMBRAD_DIGEST_HEADER;
const skip = bundle && header ? false : 'run by CTest, which names the bundle and the digest header';

test('the digest header names the SHA-256 of the script as shipped', { skip }, () => {
  const digest = crypto.createHash('sha256').update(fs.readFileSync(SCRIPT)).digest('hex');
  const text = fs.readFileSync(header, 'utf8');
  const m = /namespace brisel \{\s*inline constexpr std::string_view kExpectedAgentDigest = "([^"]*)";\s*\}/.exec(text);
  assert.ok(m, text);
  assert.equal(m[1], digest);
  const shipped = path.join(bundle, 'resources', 'nimbrad', 'nimbrad.mjs');
  assert.ok(fs.readFileSync(shipped).equals(fs.readFileSync(SCRIPT)), 'the bundle holds the same bytes');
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
