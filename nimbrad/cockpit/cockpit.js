const $ = (id) => document.getElementById(id);
const money = (x) => (x < 0 ? '-$' : '$') + Math.abs(x).toLocaleString('en-US', {minimumFractionDigits: 2, maximumFractionDigits: 2});
const time = (iso) => new Date(iso).toLocaleTimeString();
let busy = false;

// Each refresh changes only the text and classes that differ: an unchanged node is not laid out
// or painted again, so the 5 s refresh repaints the few figures that moved, not the page.
function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function setClass(el, cls) {
  if (el.className !== cls) el.className = cls;
}

// Fills `parent` with one element per row of `rows` (arrays of [text, class] cells), reusing
// the elements it already has.
function fillRows(parent, rows, rowTag, cellTag) {
  while (parent.children.length > rows.length) parent.lastElementChild.remove();
  rows.forEach((cells, i) => {
    let row = parent.children[i];
    if (!row) row = parent.appendChild(document.createElement(rowTag));
    while (row.children.length > cells.length) row.lastElementChild.remove();
    cells.forEach(([text, cls], j) => {
      const el = row.children[j] || row.appendChild(document.createElement(cellTag(j)));
      setText(el, text);
      setClass(el, cls || '');
    });
  });
}

function sparkline(values) {
  const svg = $('spark');
  if (values.length < 2) {
    svg.replaceChildren();
    return;
  }
  const lo = Math.min(...values), hi = Math.max(...values), span = hi - lo || 1;
  const points = values.map((v, i) => (i * 300 / (values.length - 1)).toFixed(1) + ',' + (52 - (v - lo) * 48 / span).toFixed(1)).join(' ');
  const stroke = values[values.length - 1] >= values[0] ? '#3fb950' : '#f85149';
  let line = svg.firstElementChild;
  if (!line) {
    line = document.createElementNS('http://www.w3.org/2000/svg', 'polyline');
    line.setAttribute('fill', 'none');
    line.setAttribute('stroke-width', '2');
    line.setAttribute('vector-effect', 'non-scaling-stroke');
    svg.appendChild(line);
  }
  if (line.getAttribute('points') !== points) line.setAttribute('points', points);
  if (line.getAttribute('stroke') !== stroke) line.setAttribute('stroke', stroke);
}

const REQUEST_TIMEOUT_MS = 4000;
let last = null; // the last state received
let contact = {kind: 'ok', detail: '', since: ''};
let actionError = '';
let refreshing = false;

{{cockpitStatus}}

// The figures: shown as last received, also while out of contact (the banner says so).
function renderFigures(s) {
  const account = s.accounts[0];
  setText($('equity'), money(account.equity));
  const change = account.equity - s.start_equity;
  setText($('change'), (change >= 0 ? '+' : '') + money(change) + ' since start');
  setClass($('change'), change >= 0 ? 'up' : 'down');
  sparkline(s.history);
  setText($('count'), String(s.positions.length));
  setText($('realized'), 'Realized ' + money(s.realized));
  fillRows($('positions'), s.positions.map((p) => [
    [p.symbol], [p.side], [String(p.qty), 'num'], [p.entry.toFixed(2), 'num'],
    [p.price.toFixed(2), 'num'], [money(p.pnl), 'num ' + (p.pnl >= 0 ? 'up' : 'down')],
    [time(p.opened_at)]]), 'tr', () => 'td');
  const noPositions = $('no-positions');
  const display = s.positions.length ? 'none' : 'block';
  if (noPositions.style.display !== display) noPositions.style.display = display;
  fillRows($('events'), s.events.map((e) => [[time(e.at)], [e.text]]), 'li',
           (j) => (j === 0 ? 'time' : 'span'));
}

// The status cards, buttons and banners: decided by cockpitStatus, applied here.
function renderStatus() {
  const v = cockpitStatus(last, contact, busy, actionError);
  setText($('pulse'), v.pulse);
  setClass($('pulse-dot'), v.pulseDot);
  setText($('pulse-note'), v.pulseNote);
  setText($('ks'), v.ks);
  setClass($('ks'), v.ksClass);
  setText($('ks-note'), v.ksNote);
  $('kill').disabled = v.killDisabled;
  $('rearm').disabled = v.rearmDisabled;
  setText($('problem'), v.problem);
  setClass($('problem'), v.problem ? 'banner show' : 'banner');
  setText($('notice'), v.notice);
  setClass($('notice'), v.notice ? 'banner warn show' : 'banner warn');
  setText($('updated'), v.updated);
}

// One request to the agent, ended after REQUEST_TIMEOUT_MS: an agent that hangs counts as gone.
async function request(path, options) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), REQUEST_TIMEOUT_MS);
  try {
    return await fetch(path, {...options, cache: 'no-store', credentials: 'same-origin', signal: abort.signal});
  } finally {
    clearTimeout(timer);
  }
}

function failure(e) {
  return e && e.name === 'AbortError' ? 'no answer within ' + REQUEST_TIMEOUT_MS / 1000 + ' s' : 'no answer';
}

async function refresh() {
  if (refreshing) return;
  refreshing = true;
  try {
    const r = await request('/api/state', {});
    if (r.status === 401 || r.status === 403) contact = {kind: 'signed-out', detail: '', since: contact.since};
    else if (!r.ok) contact = {kind: 'lost', detail: 'it answered with status ' + r.status, since: contact.since};
    else {
      last = await r.json();
      contact = {kind: 'ok', detail: '', since: new Date().toLocaleTimeString()};
      renderFigures(last);
    }
  } catch (e) {
    contact = {kind: 'lost', detail: failure(e), since: contact.since};
  } finally {
    refreshing = false;
  }
  renderStatus();
}

async function act(path, what) {
  busy = true;
  renderStatus();
  try {
    const r = await request(path, {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{}'});
    if (r.status === 401 || r.status === 403) contact = {kind: 'signed-out', detail: '', since: contact.since};
    else if (r.ok) actionError = '';
    else {
      const body = await r.json().catch(() => null);
      actionError = what + ' failed: ' + (body && typeof body.error === 'string' ? body.error : 'status ' + r.status);
    }
  } catch (e) {
    actionError = what + ' failed: ' + failure(e) + ' from the agent';
  } finally {
    busy = false;
  }
  await refresh();
}

$('kill').addEventListener('click', () => act('/api/kill', 'Kill switch'));
$('rearm').addEventListener('click', () => act('/api/rearm', 'Re-arm'));
refresh();
// A cockpit nobody can see is not refreshed at all, and one in view is refreshed at the pace its
// figures change.
setInterval(() => { if (!document.hidden) refresh(); }, 5000);
document.addEventListener('visibilitychange', () => { if (!document.hidden) refresh(); });
