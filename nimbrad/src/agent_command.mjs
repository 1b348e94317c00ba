// The command line a user is told to run: this runtime and the installed script by their full
// paths, quoted for a POSIX shell, as no agent command is on PATH.

import path from 'node:path';
import process from 'node:process';
import { SCRIPT_PATH } from '#resources';
import { pathExists, utf8Environment, resolveAgentHome, homeOverride } from './home.mjs';

/** A word for a POSIX shell: as is when it holds nothing the shell treats specially, else quoted. */
function shellWord(word, always = false) {
  const text = String(word);
  if (!always && /^[A-Za-z0-9_@%+=:,./-]+$/.test(text)) return text;
  return `'${text.replaceAll("'", "'\\''")}'`;
}

/**
 * The script a user is told to run: the one in NIMBRA_ROOT when the agent root holds it (a program
 * that starts this agent may run a private copy of the script that is gone once it quits), else
 * this script.
 */
export function installedScript(env = utf8Environment(), exists = pathExists) {
  if (typeof env.NIMBRA_ROOT !== 'string' || env.NIMBRA_ROOT === '') return SCRIPT_PATH;
  const installed = path.join(env.NIMBRA_ROOT, path.basename(SCRIPT_PATH));
  return exists(installed) ? installed : SCRIPT_PATH;
}

/**
 * The command line that runs this agent with `args` as a user can type it into a POSIX shell.
 * No agent command is on PATH, so it names this runtime and the installed script by their full
 * paths, and it sets the variables that chose the agent home and its root, so that it acts on the
 * same home from any folder, also after the program that started this agent has quit.
 */
export function agentCommand(args, { env = utf8Environment(), runtime = process.execPath, script = installedScript(env) } = {}) {
  const words = [];
  const override = homeOverride(env);
  const home = resolveAgentHome(env);
  if (override !== null) words.push(`${override.name}=${shellWord(path.resolve(home), true)}`);
  else if (!path.isAbsolute(home)) words.push(`BRISEL_HOME=${shellWord(path.resolve(home), true)}`);
  if (typeof env.NIMBRA_ROOT === 'string' && env.NIMBRA_ROOT !== '') words.push(`NIMBRA_ROOT=${shellWord(env.NIMBRA_ROOT, true)}`);
  words.push(shellWord(runtime, true), shellWord(script, true), ...args.map((arg) => shellWord(arg)));
  return words.join(' ');
}
