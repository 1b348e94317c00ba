// The command line: setup, start, status, link, kill and rearm, and their usage text.

import path from 'node:path';
import process from 'node:process';
import { agentCommand } from './agent_command.mjs';
import { writeFileAtomic } from './atomic_file.mjs';
import { CliError } from './cli_error.mjs';
import { callDaemon, callFailure, callControl, runningDaemon } from './client.mjs';
import { VERSION, DEFAULT_PORT, CONFIG_FILE, STATE_FILE, LOOPBACK, SOURCE_WORD } from './constants.mjs';
import { Daemon, watchParent } from './daemon.mjs';
import { errorCode } from './error_code.mjs';
import {
  resolveAgentHome, ensureHome, configPort, configToken, settingsOf, loadSettings, loadState, checkWritable, saveState,
  killSwitchRecord, notSavedWarning,
} from './home.mjs';
import { isPlainObject, readJsonFile } from './json_file.mjs';
import { log } from './log.mjs';
import { randomToken } from './secrets.mjs';

/** The usage text; the last line shows how to run the agent, as no agent command is on PATH. */
function usage() {
  return `usage: nimbrad <command> [options]

commands:
  setup [--mode demo] [--yes] [--json] [--port N]
                    create the agent home and config.json (keeps an existing one)
  start             run the agent daemon (HTTP on 127.0.0.1, the configured port)
  status [--json]   print the running daemon's status document
  link [--json]     print a one-time sign-in address for the cockpit
  kill [SOURCE]     engage the kill switch: no new entries (SOURCE: a word, e.g. tray)
  rearm             release the kill switch
  help              show this text

The agent home is BRISEL_HOME, else NIMBRA_HOME, else ~/.brisel (or ~/.velmora if only it exists).
Run it as: ${agentCommand([])} <command> [options]
`;
}

/** Parses --flag and --option VALUE arguments against a table of known names. */
function parseOptions(args, known) {
  const options = {};
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    const kind = known[arg];
    if (kind === undefined) throw new CliError(`unknown argument: ${arg}\n\n${usage()}`, 2);
    if (kind === 'flag') options[arg.slice(2)] = true;
    else {
      if (i + 1 >= args.length) throw new CliError(`${arg} needs a value`, 2);
      options[arg.slice(2)] = args[++i];
    }
  }
  return options;
}

function cmdSetup(args) {
  const options = parseOptions(args, { '--mode': 'value', '--yes': 'flag', '--json': 'flag', '--port': 'value' });
  const mode = options.mode ?? 'demo';
  if (mode !== 'demo') throw new CliError(`mode "${mode}" is not available: this agent runs a demo account only`, 2);
  let port;
  if (options.port !== undefined) {
    port = /^[0-9]{1,5}$/.test(options.port) ? Number(options.port) : 0;
    if (port < 1 || port > 65535) throw new CliError(`--port must be a number from 1 to 65535`, 2);
  }

  const home = resolveAgentHome();
  ensureHome(home);
  const file = path.join(home, CONFIG_FILE);
  const read = readJsonFile(file);
  if (read.status === 'bad' || (read.status === 'ok' && !isPlainObject(read.value))) {
    throw new CliError(`${file} exists but is not a JSON object (${read.error ?? 'wrong shape'}); fix or remove it first`);
  }
  const created = read.status === 'missing';
  const config = created ? { mode: 'demo', port: DEFAULT_PORT, created_at: new Date().toISOString() } : { ...read.value };
  let changed = created;
  if (port !== undefined && config.port !== port) {
    config.port = port;
    changed = true;
  }
  if (configToken(config) === '') {
    config.secrets = { ...(isPlainObject(config.secrets) ? config.secrets : {}), pill_token: randomToken() };
    changed = true;
  }
  if (changed) writeFileAtomic(file, `${JSON.stringify(config, null, 2)}\n`);

  const summary = { home, config: file, port: changed ? configPort(config) : settingsOf(read).port, mode: config.mode ?? 'demo', created };
  if (options.json) process.stdout.write(`${JSON.stringify(summary)}\n`);
  else process.stdout.write(`${created ? 'Created' : 'Kept'} ${file} (port ${summary.port}, ${summary.mode} mode)\n`);
  return 0;
}

async function cmdStart(args) {
  if (args.length > 0) throw new CliError(`start takes no arguments\n\n${usage()}`, 2);
  // Each refusal is one line on standard error that names its cause, and the process ends at once.
  const home = resolveAgentHome();
  const file = path.join(home, CONFIG_FILE);
  const read = readJsonFile(file);
  if (read.status === 'missing') throw new CliError(`${file} does not exist; create it with ${agentCommand(['setup'])}`);
  if (read.status === 'bad') throw new CliError(`cannot read ${file}: ${read.error}; fix it, or move it away and create a new one with ${agentCommand(['setup'])}`);
  if (!isPlainObject(read.value)) throw new CliError(`cannot read ${file}: it holds no JSON object; fix it, or move it away and create a new one with ${agentCommand(['setup'])}`);
  const { port, token } = settingsOf(read);
  if (token === '') throw new CliError(`${file} has no pill token; add one with ${agentCommand(['setup'])}`);
  if (port === 0) throw new CliError(`${file} names port 0, which cannot be served`);
  try {
    checkWritable(home);
  } catch (err) {
    throw new CliError(`the agent home ${home} is not writable (${errorCode(err)}), so the kill switch could not be stored there`);
  }

  const daemon = new Daemon({ home, port, token });
  try {
    await daemon.listen();
  } catch (err) {
    if (err.code === 'EADDRINUSE') {
      throw new CliError(`port ${port} on ${LOOPBACK} is already in use: another program holds it (to use another port, set "port" in ${file})`);
    }
    throw new CliError(`cannot listen on ${LOOPBACK}:${port}: ${err.message}`);
  }
  for (const stream of [process.stdout, process.stderr]) stream.on('error', () => {}); // keep serving when the log's reader is gone
  daemon.startTimers();
  log(`started version ${VERSION} pid ${process.pid} home ${home}`);
  if (process.env.NIMBRA_ROOT) log(`agent root ${process.env.NIMBRA_ROOT}`);
  log(`listening on http://${LOOPBACK}:${port}`);
  log(daemon.state.kill_switch.engaged ? `kill switch engaged (stored, source ${daemon.state.kill_switch.source})` : 'armed: taking new entries');
  watchParent(process.env.NIMBRA_PARENT_PID);
  for (const signal of ['SIGTERM', 'SIGINT']) {
    process.on(signal, () => {
      log(`stopping on ${signal}`);
      process.exit(0);
    });
  }
  // SIGUSR2, not SIGUSR1, which node keeps for its inspector. Its handler is in place before the
  // pid file names this process: the signal's default action would end it.
  process.on('SIGUSR2', () => daemon.applyStoredKill());
  process.on('exit', () => daemon.removePidFile());
  daemon.writePidFile();
  return new Promise(() => {}); // serves until the process ends
}

async function cmdLink(args) {
  const options = parseOptions(args, { '--json': 'flag' });
  const settings = loadSettings(resolveAgentHome());
  const answer = await callControl(settings, 'ticket');
  if (typeof answer.ticket !== 'string') throw new CliError('the agent gave no sign-in ticket');
  const login = `http://${LOOPBACK}:${settings.port}/login?ticket=${encodeURIComponent(answer.ticket)}`;
  process.stdout.write(options.json ? `${JSON.stringify({ login })}\n` : `${login}\n`);
  return 0;
}

/** Stores the kill switch in state.json; throws what the user is told when it cannot (`why`: what came before). */
function storeKillSwitch(home, engaged, source, why) {
  const { state } = loadState(home);
  try {
    saveState(home, { ...state, kill_switch: killSwitchRecord(engaged, source) });
  } catch (err) {
    const what = engaged ? 'the kill switch did not engage' : 'the agent was not re-armed';
    throw new CliError(`${what}: ${why} and ${path.join(home, STATE_FILE)} could not be written (${errorCode(err)})`);
  }
}

/**
 * The kill switch after its HTTP call failed in any way (`failure`): stored as engaged in
 * state.json, and the daemon that daemon.pid names told with SIGUSR2 to apply it (a flood of
 * connections or a stopped daemon cannot hold a signal back). Returns what happened, for the
 * command's line; throws when it could not be stored, as nothing engaged then.
 */
function engageWithoutAnswer(home, source, failure) {
  const pid = runningDaemon(home);
  const refused = failure.code === 'ECONNREFUSED';
  const failed = `the HTTP call failed: ${failure.reason}`;
  storeKillSwitch(home, true, source, refused && pid === null ? 'no agent is running' : `${failed},`);
  if (pid === null) return refused ? 'no daemon running' : `no daemon running; ${failed}`;
  try {
    process.kill(pid, 'SIGUSR2');
  } catch (err) {
    return `the daemon could not be signalled (${errorCode(err)}); ${failed}`;
  }
  return `the daemon was signalled: ${failed}`;
}

async function cmdKill(args) {
  if (args.length > 1) throw new CliError(`kill takes one source word\n\n${usage()}`, 2);
  const source = args[0] ?? 'cli';
  if (!SOURCE_WORD.test(source)) throw new CliError(`bad source word: ${source}`, 2);
  const home = resolveAgentHome();
  let answer;
  try {
    answer = await callControl(loadSettings(home), 'kill', { source });
  } catch (failure) {
    if (failure.reason === undefined) throw failure;
    process.stdout.write(`Kill switch engaged (${source}): no new entries (stored; ${engageWithoutAnswer(home, source, failure)})\n`);
    return 0;
  }
  process.stdout.write(`Kill switch engaged (${source}): no new entries\n`);
  // One line whose prefix the desktop shell looks for: engaged, but only until the agent restarts.
  if (answer.saved === false) process.stderr.write(`nimbrad kill: warning: not saved: ${notSavedWarning(errorCode({ code: answer.code }))}\n`);
  return 0;
}

/**
 * Re-arms through the daemon, or in state.json when nothing listens and no daemon of this agent
 * runs. A request that got no answer in time may still be carried out until its deadline: exit 3.
 */
async function cmdRearm(args) {
  if (args.length > 0) throw new CliError(`rearm takes no arguments\n\n${usage()}`, 2);
  const home = resolveAgentHome();
  const settings = loadSettings(home);
  try {
    await callControl(settings, 'rearm');
  } catch (failure) {
    if (failure.code === 'ETIMEDOUT' && failure.sent) {
      throw new CliError(`the agent on ${LOOPBACK}:${settings.port} did not answer in time (${failure.reason}); the request expires at ${new Date(failure.notAfter).toISOString()} unless it was already carried out`, 3);
    }
    if (failure.code !== 'ECONNREFUSED') throw failure;
    const pid = runningDaemon(home);
    if (pid !== null) throw new CliError(`the agent was not re-armed: its daemon (pid ${pid}) runs but nothing answers on ${LOOPBACK}:${settings.port}`);
    storeKillSwitch(home, false, 'cli', 'no agent is running');
    process.stdout.write('Re-armed: new entries allowed (stored; no daemon running)\n');
    return 0;
  }
  process.stdout.write('Re-armed: new entries allowed\n');
  return 0;
}

async function cmdStatus(args) {
  const options = parseOptions(args, { '--json': 'flag' });
  const settings = loadSettings(resolveAgentHome());
  let answer;
  try {
    answer = await callDaemon(settings.port, 'GET', '/pill', settings.token);
  } catch (err) {
    throw callFailure(settings.port, err);
  }
  if (answer.status !== 200 || !isPlainObject(answer.json)) throw new CliError(`the agent refused the status request (status ${answer.status})`);
  const s = answer.json;
  if (options.json) process.stdout.write(`${JSON.stringify(s)}\n`);
  else {
    const equity = Array.isArray(s.accounts) && s.accounts[0] ? s.accounts[0].equity : null;
    process.stdout.write(`${s.ok ? 'ok' : 'stale'} · equity ${equity} · ${s.symbols?.length ?? 0} position(s) · pulse ${s.pulse_age_s}s${s.problem ? ` · ${s.problem}` : ''}\n`);
  }
  return 0;
}

const COMMANDS = {
  setup: cmdSetup,
  start: cmdStart,
  status: cmdStatus,
  link: cmdLink,
  kill: cmdKill,
  rearm: cmdRearm,
};

export async function main(argv) {
  const [command, ...args] = argv;
  if (command === 'help' || command === '--help' || command === '-h') {
    process.stdout.write(usage());
    return 0;
  }
  if (command === undefined || !Object.hasOwn(COMMANDS, command)) {
    process.stderr.write(`${command === undefined ? 'no command given' : `unknown command: ${command}`}\n\n${usage()}`);
    return 2;
  }
  try {
    return await COMMANDS[command](args);
  } catch (err) {
    process.stderr.write(`nimbrad ${command}: ${err.message}\n`);
    return err instanceof CliError ? err.status : 1;
  }
}
