// The agent home and config.json: the shared rule that finds the home, the settings read as the
// desktop shell reads them, and the shared table of settings cases run in a real environment.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { NODE, tempDir } from './harness.mjs';
import { resolveAgentHome, configPort, configToken } from '../src/home.mjs';

const HOME_MODULE = fileURLToPath(new URL('../src/home.mjs', import.meta.url));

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

const TABLE = fileURLToPath(new URL('../../tests/agent/data/settings_cases.json', import.meta.url));
const { cases } = JSON.parse(fs.readFileSync(TABLE, 'utf8'));

const READER = `
  import path from 'node:path';
  const { resolveAgentHome, loadSettings } = await import(process.argv[2]);
  const home = resolveAgentHome();
  const { port, token } = loadSettings(home);
  process.stdout.write(JSON.stringify({ home: path.resolve(home), port, token }));
`;

const withRoot = (text, root) => text.replaceAll('{root}', root);

// A shell word that makes the value's bytes: printf with octal escapes, so bytes that are not
// UTF-8 reach the environment as they are (node's own spawn would encode them).
function shellBytes(value, root) {
  const bytes = typeof value === 'object' ? Buffer.from(value.hex, 'hex') : Buffer.from(withRoot(value, root), 'utf8');
  const octal = [...bytes].map((b) => `\\${b.toString(8).padStart(3, '0')}`).join('');
  return `"$(printf '${octal}')"`;
}

for (const row of cases) {
  test(`settings case: ${row.name}`, (t) => {
    const root = fs.realpathSync(tempDir(t));
    for (const folder of row.existing) fs.mkdirSync(path.join(root, folder), { recursive: true });
    if (row.config_dir !== undefined) {
      const dir = path.join(root, row.config_dir);
      fs.mkdirSync(dir, { recursive: true });
      const bytes = row.config_hex !== undefined ? Buffer.from(row.config_hex, 'hex') : Buffer.from(row.config, 'utf8');
      fs.writeFileSync(path.join(dir, 'config.json'), bytes);
    }
    const exports = Object.entries(row.env).map(([name, value]) => `export ${name}=${shellBytes(value, root)}; `).join('');
    const output = execFileSync('/bin/sh', ['-c', `${exports}exec "$0" --input-type=module -e "$1" settings-reader "$2"`, NODE, READER, HOME_MODULE], {
      cwd: root,
      env: { PATH: process.env.PATH },
      encoding: 'utf8',
    });
    assert.deepEqual(JSON.parse(output), { home: path.join(root, row.home), port: row.port, token: row.token });
  });
}
