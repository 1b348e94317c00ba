// The cockpit page and its agent: the page as its files put together, what the status cards claim
// while the page has contact, after it loses it, and once it has it again. The decision by table,
// then the page's own script run against a small stand-in for the document and fetch.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { tempDir } from './harness.mjs';
import { cockpitPage, fillTemplate } from '../src/cockpit_page.mjs';
import { notSavedWarning } from '../src/home.mjs';
import { cockpitStatus } from '../cockpit/cockpit_status.js';

test('the page is filled in one pass, and a marker without a value is an error', () => {
  const cases = [
    { name: 'each marker', template: '<{{a}}|{{b}}|{{a}}>', values: { a: '1', b: '2' }, page: '<1|2|1>' },
    { name: 'inserted text is not read again', template: '{{a}}', values: { a: '{{b}}', b: 'x' }, page: '{{b}}' },
    { name: 'replacement patterns are text', template: '{{a}}', values: { a: "$& $1 $$ $'" }, page: "$& $1 $$ $'" },
    { name: 'no markers', template: 'a { b } {c}', values: {}, page: 'a { b } {c}' },
  ];
  for (const c of cases) assert.equal(fillTemplate(c.template, c.values), c.page, c.name);
  assert.throws(() => fillTemplate('{{nonce}} {{missing}}', { nonce: 'n' }), /no value for \{\{missing\}\}/);
  assert.throws(() => fillTemplate('{{toString}}', {}), /no value/, 'only the values\' own names');
});

// The last commit whose agent was one file, with the cockpit page in template strings: the page
// put together from cockpit/ is that one, byte for byte (without the history, nothing to compare).
const SINGLE_FILE_AGENT = '36f11d9:nimbrad/nimbrad.mjs';
const REPOSITORY = fileURLToPath(new URL('..', import.meta.url));

function singleFileAgent() {
  try {
    return execFileSync('git', ['-C', REPOSITORY, 'show', SINGLE_FILE_AGENT], { stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return null;
  }
}

const singleFile = singleFileAgent();
test('the page put together from its files is the one the single-file agent served', { skip: singleFile === null && `no ${SINGLE_FILE_AGENT} in this tree's history` }, async (t) => {
  const script = path.join(tempDir(t), 'nimbrad.mjs');
  fs.writeFileSync(script, singleFile);
  const single = await import(script);
  for (const nonce of ['n', 'Zm9vYmFyYmF6cXV4MTIzNA', '$&{{script}}']) {
    assert.equal(cockpitPage(nonce), single.cockpitPage(nonce), `nonce ${nonce}`);
  }
  assert.equal(cockpitStatus.toString(), single.cockpitStatus.toString(), 'the status decision is the same function');
});

function agentState({ engaged = false, ok = true, warning = null } = {}) {
  return {
    ok,
    accounts: [{ id: 'demo', equity: 25_100 }],
    symbols: ['AAPL'],
    pulse_age_s: ok ? 3 : 42,
    problem: engaged ? 'Kill switch engaged: no new entries' : ok ? null : 'No heartbeat for 42s',
    kill_switch: { engaged, source: engaged ? 'tray' : null, changed_at: null },
    start_equity: 25_000,
    realized: 0,
    positions: [{ symbol: 'AAPL', side: 'long', qty: 5, entry: 190, price: 191, pnl: 5, opened_at: '2026-01-01T10:00:00Z' }],
    history: [25_000, 25_100],
    events: [{ at: '2026-01-01T10:00:00Z', text: 'Opened long 5 AAPL @ 190.00' }],
    warning,
  };
}

const OK = { kind: 'ok', detail: '', since: '10:00:05' };
const LOST = { kind: 'lost', detail: 'no answer', since: '10:00:05' };

test('the status cards claim a fresh heartbeat and armed or halted only while in contact', () => {
  const cases = [
    { name: 'in contact, armed', s: agentState(), contact: OK, want: { pulseNote: 'Heartbeat fresh', ks: 'Armed', killDisabled: false, rearmDisabled: true, problem: '' } },
    { name: 'in contact, stale heartbeat', s: agentState({ ok: false }), contact: OK, want: { pulseNote: 'Heartbeat stale', pulseDot: 'dot stale', ks: 'Armed' } },
    { name: 'in contact, halted', s: agentState({ engaged: true }), contact: OK, want: { ks: 'Halted', killDisabled: true, rearmDisabled: false, notice: '' } },
    {
      name: 'halted, not saved',
      s: agentState({ engaged: true, warning: notSavedWarning('EACCES') }),
      contact: OK,
      want: { ks: 'Halted', notice: `Not saved: ${notSavedWarning('EACCES')}` },
    },
    {
      name: 'lost after an armed state',
      s: agentState(),
      contact: LOST,
      want: { pulse: '—', pulseDot: 'dot lost', pulseNote: 'No contact since 10:00:05', ks: 'Unknown', ksClass: 'mid', killDisabled: false, rearmDisabled: true },
    },
    { name: 'lost after a halted state', s: agentState({ engaged: true }), contact: { ...LOST, detail: 'it answered with status 502' }, want: { ks: 'Unknown', rearmDisabled: true } },
    { name: 'lost before any state', s: null, contact: { kind: 'lost', detail: 'no answer', since: '' }, want: { pulseNote: 'No contact', ks: 'Unknown' } },
    { name: 'signed out', s: agentState(), contact: { kind: 'signed-out', detail: '', since: '10:00:05' }, want: { pulseNote: 'Signed out', ks: 'Unknown', killDisabled: true, rearmDisabled: true } },
    { name: 'busy', s: agentState(), contact: OK, busy: true, want: { killDisabled: true, rearmDisabled: true } },
    { name: 'a failed action', s: agentState(), contact: OK, actionError: 'Kill switch failed: no answer from the agent', want: { notice: 'Kill switch failed: no answer from the agent' } },
  ];
  for (const c of cases) {
    const view = cockpitStatus(c.s, c.contact, c.busy ?? false, c.actionError ?? '');
    for (const [key, value] of Object.entries(c.want)) assert.equal(view[key], value, `${c.name}: ${key}`);
    if (c.contact.kind === 'lost') {
      assert.match(view.problem, /^Lost contact with the agent \(/, `${c.name}: says so`);
      assert.ok(view.problem.includes(c.contact.detail), `${c.name}: names what failed`);
    }
  }
});

/** A stand-in for the few DOM features the page script uses. */
class FakeElement {
  constructor(tag) {
    Object.assign(this, { tagName: tag, children: [], parent: null, textContent: '', className: '', disabled: false, style: {} });
    this.attributes = new Map();
    this.listeners = new Map();
  }
  get firstElementChild() { return this.children[0] ?? null; }
  get lastElementChild() { return this.children.at(-1) ?? null; }
  appendChild(child) { child.parent = this; this.children.push(child); return child; }
  remove() { this.parent.children.splice(this.parent.children.indexOf(this), 1); }
  replaceChildren() { this.children = []; }
  setAttribute(name, value) { this.attributes.set(name, String(value)); }
  getAttribute(name) { return this.attributes.get(name) ?? null; }
  addEventListener(type, listener) { this.listeners.set(type, listener); }
}

/** Runs the served page's script with answers from `respond(path, options)`. */
function runPage(respond) {
  const elements = new Map();
  const document = {
    hidden: false,
    getElementById: (id) => elements.get(id) ?? elements.set(id, new FakeElement('div')).get(id),
    createElement: (tag) => new FakeElement(tag),
    createElementNS: (ns, tag) => new FakeElement(tag),
    addEventListener() {},
  };
  const timers = [];
  const context = vm.createContext({
    document,
    fetch: async (path, options) => respond(path, options),
    AbortController,
    setTimeout,
    clearTimeout,
    setInterval: (fn) => timers.push(fn),
    Date,
  });
  const script = /<script nonce="n">([\s\S]*?)<\/script>/.exec(cockpitPage('n'))[1];
  vm.runInContext(script, context);
  const el = (id) => document.getElementById(id);
  return { el, tick: () => timers.forEach((fn) => fn()), click: (id) => el(id).listeners.get('click')() };
}

function answer(status, body) {
  return { status, ok: status >= 200 && status < 300, json: async () => body };
}

/** Lets the page's pending promises settle: the stand-in fetch answers at once. */
const settle = () => new Promise((resolve) => setImmediate(resolve));

test('the page shows lost contact when its refresh fails, and recovers when it answers again', async () => {
  let next = () => answer(200, agentState());
  const page = runPage(() => next());
  await settle();
  assert.deepEqual([page.el('pulse-note').textContent, page.el('ks').textContent], ['Heartbeat fresh', 'Armed']);
  assert.equal(page.el('problem').className, 'banner');

  const failures = [
    ['no answer', () => { throw new TypeError('Load failed'); }, /no answer/],
    ['an answer that is not OK', () => answer(502, { error: 'bad gateway' }), /status 502/],
  ];
  for (const [name, respond, detail] of failures) {
    next = respond;
    page.tick();
    await settle();
    assert.notEqual(page.el('pulse-note').textContent, 'Heartbeat fresh', name);
    assert.match(page.el('pulse-note').textContent, /^No contact since /, name);
    assert.equal(page.el('ks').textContent, 'Unknown', `${name}: neither armed nor halted`);
    assert.equal(page.el('problem').className, 'banner show', name);
    assert.match(page.el('problem').textContent, /^Lost contact with the agent/, name);
    assert.match(page.el('problem').textContent, detail, name);
    assert.equal(page.el('rearm').disabled, true, name);

    next = () => answer(200, agentState());
    page.tick();
    await settle();
    assert.deepEqual([page.el('pulse-note').textContent, page.el('ks').textContent], ['Heartbeat fresh', 'Armed'], `${name}: recovered`);
    assert.equal(page.el('problem').className, 'banner', `${name}: banner gone`);
  }
});

test('the page shows the warning after a kill that was not saved, and a kill that got no answer', async () => {
  let state = agentState();
  let kill = () => answer(200, { ok: true, saved: false, code: 'EROFS', warning: notSavedWarning('EROFS') });
  const page = runPage((path) => (path === '/api/kill' ? kill() : answer(200, state)));
  await settle();

  state = agentState({ engaged: true, warning: notSavedWarning('EROFS') });
  page.click('kill');
  await settle();
  assert.equal(page.el('ks').textContent, 'Halted');
  assert.equal(page.el('notice').className, 'banner warn show');
  assert.equal(page.el('notice').textContent, `Not saved: ${notSavedWarning('EROFS')}`);

  state = agentState();
  kill = () => { throw new TypeError('Load failed'); };
  page.tick();
  await settle();
  page.click('kill');
  await settle();
  assert.match(page.el('notice').textContent, /^Kill switch failed: no answer/);
});
