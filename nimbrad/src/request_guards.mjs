// What a request must show before the daemon serves it: a loopback Host, the cockpit's own origin,
// the bearer token, the session cookie.

import crypto from 'node:crypto';
import { sha256 } from './secrets.mjs';

const LOOPBACK_NAMES = new Set(['127.0.0.1', 'localhost', '[::1]']);

/** True for a Host header naming a loopback host, with or without a port. */
export function isLoopbackHost(host) {
  if (typeof host !== 'string') return false;
  const m = /^(\[[^\]]*\]|[^:\[\]]+)(?::(\d{1,5}))?$/.exec(host.trim());
  if (!m) return false;
  if (m[2] !== undefined && Number(m[2]) > 65535) return false;
  return LOOPBACK_NAMES.has(m[1].toLowerCase());
}

/** True when a browser request comes from this cockpit's own origin (or from no browser). */
export function isSameOrigin(headers, port) {
  const site = headers['sec-fetch-site'];
  if (site !== undefined && site !== 'same-origin' && site !== 'none') return false;
  const origin = headers.origin;
  if (origin === undefined) return true;
  const allowed = [`http://127.0.0.1:${port}`, `http://localhost:${port}`, `http://[::1]:${port}`];
  return allowed.includes(String(origin).toLowerCase());
}

/** Constant-time comparison of a presented secret with the expected one (never empty). */
export function secretMatches(presented, expected) {
  if (typeof presented !== 'string' || typeof expected !== 'string') return false;
  if (presented === '' || expected === '') return false;
  return crypto.timingSafeEqual(sha256(presented), sha256(expected));
}

/** The token of an "Authorization: Bearer <token>" header, or null. */
export function bearerToken(header) {
  if (typeof header !== 'string') return null;
  // Exactly "Bearer " and the token as sent, nothing trimmed, so a token with a leading space matches.
  return header.startsWith('Bearer ') ? header.slice('Bearer '.length) : null;
}

export function cookieValue(header, name) {
  if (typeof header !== 'string') return null;
  for (const part of header.split(';')) {
    const eq = part.indexOf('=');
    if (eq > 0 && part.slice(0, eq).trim() === name) return part.slice(eq + 1).trim();
  }
  return null;
}
