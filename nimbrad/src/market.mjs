// The demo account: a random walk of prices with positions that open and close, held back by the
// kill switch, and the status documents the daemon serves from it.

import { VERSION } from './constants.mjs';
import { defaultState } from './home.mjs';

export const KILL_PROBLEM = 'Kill switch engaged: no new entries';
const PULSE_STALE_S = 20;
const START_EQUITY = 25_000;
const MAX_POSITIONS = 6;

const UNIVERSE = [
  ['AAPL', 191.2], ['MSFT', 412.5], ['NVDA', 118.3], ['AMZN', 182.9], ['GOOGL', 171.4],
  ['META', 498.1], ['TSLA', 241.7], ['SPY', 548.6], ['QQQ', 471.2], ['AMD', 156.8],
];

function round2(x) {
  return Math.round(x * 100) / 100;
}

/** A standard normal draw (Box–Muller). */
function gaussian(random) {
  const u = 1 - random();
  const v = random();
  return Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * v);
}

export class DemoMarket {
  constructor({ killSwitch, random = Math.random, now = Date.now } = {}) {
    this.random = random;
    this.now = now;
    this.killSwitch = killSwitch ?? defaultState().kill_switch;
    this.prices = new Map(UNIVERSE);
    this.realized = 0;
    this.positions = [];
    this.nextId = 1;
    this.lastPulse = now();
    this.history = [];
    this.events = [];
    this.startedAt = now();
    if (!this.killSwitch.engaged) {
      this.openPosition();
      this.openPosition();
    }
    this.recordEquity();
  }

  /** One step of the walk: prices move, positions may close, new ones may open. */
  tick() {
    for (const [symbol, price] of this.prices) {
      const next = price * (1 + 0.0015 * gaussian(this.random));
      this.prices.set(symbol, Math.max(1, round2(next)));
    }
    for (const position of [...this.positions]) {
      if (this.random() < 0.02) this.closePosition(position);
    }
    if (!this.killSwitch.engaged && this.positions.length < MAX_POSITIONS && this.random() < 0.08) {
      this.openPosition();
    }
    this.recordEquity();
  }

  pulse() {
    this.lastPulse = this.now();
  }

  setKillSwitch(record) {
    this.killSwitch = record;
    this.note(record.engaged ? `Kill switch engaged (${record.source})` : `Re-armed (${record.source})`);
  }

  openPosition() {
    const held = new Set(this.positions.map((p) => p.symbol));
    const free = UNIVERSE.map(([s]) => s).filter((s) => !held.has(s));
    if (free.length === 0) return;
    const symbol = free[Math.floor(this.random() * free.length)];
    const price = this.prices.get(symbol);
    const qty = Math.max(1, Math.round((1500 + this.random() * 2500) / price));
    const side = this.random() < 0.7 ? 'long' : 'short';
    this.positions.push({ id: this.nextId++, symbol, side, qty, entry: price, opened_at: new Date(this.now()).toISOString() });
    this.note(`Opened ${side} ${qty} ${symbol} @ ${price.toFixed(2)}`);
  }

  closePosition(position) {
    const pnl = this.pnl(position);
    this.realized += pnl;
    this.positions = this.positions.filter((p) => p !== position);
    const sign = pnl >= 0 ? '+' : '-';
    this.note(`Closed ${position.symbol} ${sign}$${Math.abs(pnl).toFixed(2)}`);
  }

  pnl(position) {
    const direction = position.side === 'long' ? 1 : -1;
    return (this.prices.get(position.symbol) - position.entry) * position.qty * direction;
  }

  equity() {
    return round2(START_EQUITY + this.realized + this.positions.reduce((sum, p) => sum + this.pnl(p), 0));
  }

  pulseAge() {
    return Math.max(0, Math.floor((this.now() - this.lastPulse) / 1000));
  }

  problem() {
    if (this.killSwitch.engaged) return KILL_PROBLEM;
    const age = this.pulseAge();
    if (age > PULSE_STALE_S) return `No heartbeat for ${age}s`;
    return null;
  }

  recordEquity() {
    this.history.push(this.equity());
    if (this.history.length > 180) this.history.shift();
  }

  note(text) {
    this.events.unshift({ at: new Date(this.now()).toISOString(), text });
    if (this.events.length > 12) this.events.pop();
  }

  /** The status document served at /pill. */
  pill() {
    const age = this.pulseAge();
    return {
      ok: age <= PULSE_STALE_S,
      accounts: [{ id: 'demo', name: 'Demo account', currency: 'USD', equity: this.equity() }],
      symbols: this.positions.map((p) => p.symbol),
      pulse_age_s: age,
      problem: this.problem(),
      kill_switch: this.killSwitch.engaged,
    };
  }

  /** Everything the cockpit shows. */
  snapshot() {
    return {
      ...this.pill(),
      version: VERSION,
      mode: 'demo',
      start_equity: START_EQUITY,
      realized: round2(this.realized),
      kill_switch: { ...this.killSwitch },
      positions: this.positions.map((p) => ({
        symbol: p.symbol,
        side: p.side,
        qty: p.qty,
        entry: p.entry,
        price: this.prices.get(p.symbol),
        pnl: round2(this.pnl(p)),
        opened_at: p.opened_at,
      })),
      history: [...this.history],
      events: [...this.events],
    };
  }
}
