// The agent's secrets: random tokens and the digests they are kept and compared by.

import crypto from 'node:crypto';

/** 256 random bits, base64url. Used for the pill token, tickets and session ids. */
export function randomToken() {
  return crypto.randomBytes(32).toString('base64url');
}

export function sha256(text) {
  return crypto.createHash('sha256').update(String(text), 'utf8').digest();
}
