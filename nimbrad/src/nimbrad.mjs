#!/usr/bin/env node
// nimbrad: the Nimbra reference agent.
//
// A simulated demo trading daemon with a loopback-only HTTP interface (health, the
// status pill, the cockpit web page) and a small command line to set it up, start it,
// sign in to the cockpit, engage its kill switch and re-arm it. Node built-ins only.
//
// The entry: runs the command line when run as a script. The build bundles it with the modules
// beside it into the one script that ships (also named nimbrad.mjs, which the kill command looks
// for in the daemon's command line).

import fs from 'node:fs';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { main } from './cli.mjs';

/** True when this file is the script node runs (tests import the modules instead). */
function runAsScript() {
  if (!process.argv[1]) return false;
  try {
    return fs.realpathSync(process.argv[1]) === fs.realpathSync(fileURLToPath(import.meta.url));
  } catch {
    return false;
  }
}

if (runAsScript()) {
  main(process.argv.slice(2)).then((status) => {
    process.exitCode = status;
  });
}
