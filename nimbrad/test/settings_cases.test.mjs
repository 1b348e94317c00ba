// The shared table of settings cases (tests/agent/data/settings_cases.json), which the shell's own
// tests read too: the agent must find the same home, port and token for every row. Each row runs in
// a fresh node process whose environment holds exactly the row's variables, raw bytes included.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { NODE, SCRIPT, tempDir } from './harness.mjs';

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
    const output = execFileSync('/bin/sh', ['-c', `${exports}exec "$0" --input-type=module -e "$1" settings-reader "$2"`, NODE, READER, SCRIPT], {
      cwd: root,
      env: { PATH: process.env.PATH },
      encoding: 'utf8',
    });
    assert.deepEqual(JSON.parse(output), { home: path.join(root, row.home), port: row.port, token: row.token });
  });
}
