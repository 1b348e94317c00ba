// Cockpit sign-in: one-time tickets and sessions, kept by their digests only.

import { randomToken, sha256 } from './secrets.mjs';

/** Secrets kept by their SHA-256 only, each with an expiry; the oldest go first when full. */
export class SecretStore {
  constructor(ttlMs, max, now = Date.now) {
    this.ttlMs = ttlMs;
    this.max = max;
    this.now = now;
    this.entries = new Map();
  }

  issue() {
    this.prune();
    while (this.entries.size >= this.max) this.entries.delete(this.entries.keys().next().value);
    const secret = randomToken();
    this.entries.set(sha256(secret).toString('hex'), this.now() + this.ttlMs);
    return secret;
  }

  valid(secret) {
    if (typeof secret !== 'string' || secret === '') return false;
    const expiry = this.entries.get(sha256(secret).toString('hex'));
    return expiry !== undefined && expiry > this.now();
  }

  /** True once for a valid secret, which is gone afterwards. */
  consume(secret) {
    const ok = this.valid(secret);
    if (typeof secret === 'string') this.entries.delete(sha256(secret).toString('hex'));
    return ok;
  }

  prune() {
    const now = this.now();
    for (const [key, expiry] of this.entries) if (expiry <= now) this.entries.delete(key);
  }
}
