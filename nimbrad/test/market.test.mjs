// The demo account: no new entries while the kill switch is engaged, and the heartbeat's age.
import test from 'node:test';
import assert from 'node:assert/strict';
import { KILL_PROBLEM } from './harness.mjs';
import { DemoMarket } from '../src/market.mjs';

test('the demo account opens no new entries while the kill switch is engaged', () => {
  let seed = 7;
  const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  const market = new DemoMarket({ killSwitch: { engaged: true, source: 'tray', changed_at: null }, random });
  const equities = new Set();
  for (let i = 0; i < 500; i++) {
    market.tick();
    equities.add(market.equity());
  }
  assert.equal(market.positions.length, 0);
  assert.equal(market.pill().problem, KILL_PROBLEM);

  market.setKillSwitch({ engaged: false, source: 'cli', changed_at: null });
  for (let i = 0; i < 500; i++) {
    market.tick();
    equities.add(market.equity());
  }
  assert.ok(market.events.some((e) => e.text.startsWith('Opened')), 'positions open once re-armed');
  assert.ok(equities.size > 10, 'equity moves');
  assert.equal(market.pill().problem, null);
});

test('the heartbeat goes stale when pulses stop', () => {
  let now = 1_000_000;
  const market = new DemoMarket({ now: () => now });
  assert.equal(market.pill().ok, true);
  now += 19_999;
  assert.deepEqual([market.pill().ok, market.pill().pulse_age_s], [true, 19]);
  now += 30_000;
  const pill = market.pill();
  assert.deepEqual([pill.ok, pill.pulse_age_s, pill.problem], [false, 49, 'No heartbeat for 49s']);
  market.pulse();
  assert.deepEqual([market.pill().ok, market.pill().pulse_age_s], [true, 0]);
});
