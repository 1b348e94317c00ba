// The daemon's log: one line per event, with the time.

import process from 'node:process';

/** One line per event on standard output; never pass secrets here. */
export function log(message) {
  process.stdout.write(`${new Date().toISOString()} nimbrad: ${message}\n`);
}

export function logError(message) {
  process.stderr.write(`${new Date().toISOString()} nimbrad: ${message}\n`);
}
