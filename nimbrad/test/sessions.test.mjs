// Cockpit sign-in secrets: single use, with an expiry, bounded in number.
import test from 'node:test';
import assert from 'node:assert/strict';
import { SecretStore } from '../src/sessions.mjs';

test('sign-in secrets are single use, expire and are bounded in number', () => {
  let now = 0;
  const store = new SecretStore(60_000, 3, () => now);
  const ticket = store.issue();
  assert.equal(store.valid(ticket), true);
  assert.equal(store.consume(ticket), true);
  assert.equal(store.consume(ticket), false, 'second use');

  const late = store.issue();
  now += 60_000;
  assert.equal(store.consume(late), false, 'expired at its deadline');

  const issued = [store.issue(), store.issue(), store.issue(), store.issue()];
  assert.deepEqual(issued.map((s) => store.valid(s)), [false, true, true, true], 'the oldest goes when full');
  for (const bad of ['', null, undefined, 42, issued[1].slice(1)]) assert.equal(store.consume(bad), false, String(bad));
  assert.equal(store.valid(issued[1]), true, 'bad attempts consume nothing');
});
